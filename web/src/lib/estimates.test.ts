import { describe, expect, it } from "vitest";
import type { Video, VideoMetadata } from "./types";
import { config } from "../test/encodeConfig";
import {
  cachedSampleMb,
  cachedSampleTiming,
  estimateEncodeTime,
  estimateFigures,
  estimateSizeMb,
  modeText,
  panelHardwareFlag,
  rangeAround,
  sampledSeconds,
  sampleEstimateKey,
  sampleTimingKey,
  sampleTimingOf,
  storeSample,
  timeRangeText,
} from "./estimates";

const SAMPLE = {
  estimatedBytes: 0,
  estimatedMb: 1,
  sampleSeconds: 10,
  sampleBytes: 1,
  fullDurationSeconds: 60,
  sampleWallSeconds: 6,
  sampleStartupSeconds: 1,
  sampleEncodedSeconds: 10,
};

const meta = (over: Partial<VideoMetadata> = {}): VideoMetadata => ({
  durationSeconds: 60,
  width: 1920,
  height: 1080,
  framerate: 30,
  videoCodec: "h264",
  audioCodec: "aac",
  bitrateKbps: 8000,
  sizeBytes: 60 * 1048576,
  hasAudio: true,
  pixelFormat: "yuv420p",
  ...over,
});
const video = (over: Partial<Pick<Video, "trim" | "metadata">> = {}) => ({ trim: null, metadata: meta(), ...over });

describe("estimateSizeMb", () => {
  it.each([
    [5000, 128, 60, 37.5586],
    [5000, 0, 60, 36.6211],
    [1024 * 8, 0, 1, 1],
    [5000, 128, 0, 0],
    [5000, 128, -4, 0],
  ])("(%i + %i kbps) over %ds is %d MB", (v, a, s, mb) => {
    expect(estimateSizeMb(v, a, s)).toBeCloseTo(mb, 3);
  });

  it("the worked example reads 37.6 MB", () => {
    expect(estimateSizeMb(5000, 128, 60).toFixed(1)).toBe("37.6");
  });
});

describe("estimateEncodeTime", () => {
  it.each([
    ["60 s of 1080p H264, software", 60, 1920 * 1080, "H264", false, 1, 3],
    ["600 s of 2160p H265", 600, 3840 * 2160, "H265", false, 124, 267],
    ["hardware divides by 4", 600, 3840 * 2160, "H265", true, 31, 67],
    ["an hour of Copy", 3600, 1920 * 1080, "Copy", false, 1, 3],
    ["a short clip is under a second", 1, 320 * 240, "AV1", false, 0, 1],
    ["an unknown codec counts as H264", 60, 1920 * 1080, "MPEG2", false, 1, 3],
    ["600 s of 1080p AV1", 600, 1920 * 1080, "AV1", false, 72, 156],
    ["600 s of 1080p ProRes", 600, 1920 * 1080, "ProRes", false, 7, 16],
  ] as const)("%s", (_name, seconds, pixels, codec, hw, min, max) => {
    expect(estimateEncodeTime(seconds, pixels, codec, hw)).toEqual({ minSeconds: min, maxSeconds: max });
  });

  it.each([
    [0, 100],
    [10, 0],
    [-1, 100],
  ])("no length or no pixels (%d s, %d px) gives 0 to 0", (s, px) => {
    expect(estimateEncodeTime(s, px, "H264", false)).toEqual({ minSeconds: 0, maxSeconds: 0 });
  });
});

describe("estimateFigures", () => {
  const bitrate = config({ qualityMode: { type: "bitrate", kbps: 5000 } });

  it.each([
    ["bitrate 5000 + aac 128 over 60 s", video(), bitrate, "bitrate", 37.5586],
    ["audio none leaves the audio out", video(), config({ qualityMode: { type: "bitrate", kbps: 5000 } }, { codec: "none" }), "bitrate", 36.6211],
    ["audio copy leaves the audio out", video(), config({ qualityMode: { type: "bitrate", kbps: 5000 } }, { codec: "copy" }), "bitrate", 36.6211],
    ["two-pass uses its target", video(), config({ qualityMode: { type: "twoPass", targetKbps: 5000 } }), "twoPass", 37.5586],
    ["Copy sizes from the source's rate even in CRF mode", video(), config({ codec: "Copy" }, { codec: "copy" }), "remux", (8000 * 60) / 8 / 1024],
    ["a trim of 10 to 40 counts 30 s", video({ trim: { startSeconds: 10, endSeconds: 40 } }), bitrate, "bitrate", (5128 * 30) / 8 / 1024],
    ["a reversed trim counts 0 s", video({ trim: { startSeconds: 40, endSeconds: 10 } }), bitrate, "bitrate", 0],
    ["CRF has no size", video(), config(), "crf", null],
  ] as const)("%s", (_name, v, c, mode, mb) => {
    const f = estimateFigures(v, c, false);
    expect(f.mode).toBe(mode);
    if (mb === null) expect(f.sizeMb).toBeNull();
    else expect(f.sizeMb).toBeCloseTo(mb, 3);
  });

  it("the trimmed length drives the time too", () => {
    const whole = estimateFigures(video({ metadata: meta({ durationSeconds: 600 }) }), bitrate, false);
    const trimmed = estimateFigures(video({ metadata: meta({ durationSeconds: 600 }), trim: { startSeconds: 0, endSeconds: 60 } }), bitrate, false);
    expect(whole.time.range).toEqual({ minSeconds: 10, maxSeconds: 24 });
    expect(trimmed.time.range).toEqual({ minSeconds: 1, maxSeconds: 3 });
  });

  it("shares the source size only with metadata and a non-zero size", () => {
    expect(estimateFigures(video(), bitrate, false).share).toBeCloseTo(37.5586 / 60, 4);
    const none = estimateFigures(video({ metadata: null }), bitrate, false);
    expect(none.share).toBeNull();
    expect(none.length).toBe(0);
    expect(none.time.range).toEqual({ minSeconds: 0, maxSeconds: 0 });
    expect(estimateFigures(video(), config(), false).share).toBeNull();
  });

  it("counts only a forced encoder as hardware in the panel", () => {
    expect(panelHardwareFlag(config({ hwAcceleration: { type: "auto" } }))).toBe(false);
    expect(panelHardwareFlag(config({ hwAcceleration: { type: "disabled" } }))).toBe(false);
    expect(panelHardwareFlag(config({ hwAcceleration: { type: "forced", backend: "nvenc" } }))).toBe(true);
  });

  it("names the modes", () => {
    expect(["twoPass", "remux", "crf", "bitrate"].map((m) => modeText(m as never))).toEqual([
      "Two-pass (target size)",
      "Remux (no re-encode)",
      "crf",
      "bitrate",
    ]);
  });
});

describe("sampleEstimateKey and the cache", () => {
  const base = config();
  const key = sampleEstimateKey("v1", base);

  it.each([
    ["container", { ...base, container: "mkv" as const }],
    ["channels", { ...base, audio: { ...base.audio, channels: "mono" as const } }],
    ["sample rate", { ...base, audio: { ...base.audio, sampleRate: 44100 } }],
    ["speed preset", { ...base, video: { ...base.video, speedPreset: "slow" as const } }],
    ["name and size target", { ...base, name: "Other", sizeTarget: { maxSizeMb: 5, priority: "hitExactly" as const } }],
  ])("ignores the %s", (_name, other) => {
    expect(sampleEstimateKey("v1", other)).toBe(key);
  });

  it.each([
    ["CRF value", config({ qualityMode: { type: "crf", value: 24 } })],
    ["codec", config({ codec: "H265" })],
    ["resolution", config({ resolution: { type: "presetHeight", height: 720 } })],
    ["frame rate", config({ framerate: { type: "fixed", fps: 30 } })],
    ["hardware", config({ hwAcceleration: { type: "disabled" } })],
    ["audio codec", config({}, { codec: "opus" })],
    ["audio bitrate", config({}, { bitrateKbps: 192 })],
  ])("depends on the %s", (_name, other) => {
    expect(sampleEstimateKey("v1", other)).not.toBe(key);
  });

  it("keys on the video and keeps its fields in order", () => {
    expect(sampleEstimateKey("v2", base)).not.toBe(key);
    expect(key).toBe(
      '{"videoId":"v1","codec":"H264","qualityMode":{"type":"crf","value":23},"resolution":{"type":"original"},' +
        '"framerate":{"type":"original"},"audioCodec":"aac","audioBitrateKbps":128,"hwAcceleration":{"type":"auto"}}',
    );
  });

  it("returns a stored result when the settings come back; the time only with the same speed preset and container", () => {
    const result = { ...SAMPLE, estimatedMb: 12.5 };
    expect(cachedSampleMb("cache-v", base)).toBeNull();
    storeSample("cache-v", base, result);
    expect(cachedSampleMb("cache-v", config({ qualityMode: { type: "crf", value: 30 } }))).toBeNull();
    expect(cachedSampleMb("cache-v", { ...config(), container: "mov" })).toBe(12.5);
    expect(cachedSampleTiming("cache-v", base)).toEqual({ wallSeconds: 6, startupSeconds: 1, encodedSeconds: 10 });
    expect(cachedSampleTiming("cache-v", { ...config(), container: "mov" })).toBeNull();
    expect(cachedSampleTiming("cache-v", config({ speedPreset: "slow" }))).toBeNull();
    expect(sampleTimingKey("cache-v", base)).not.toBe(sampleTimingKey("cache-w", base));
  });

  it("keeps no timing that cannot give a speed", () => {
    for (const bad of [
      { sampleWallSeconds: 1, sampleStartupSeconds: 1, sampleEncodedSeconds: 10 },
      { sampleWallSeconds: 0, sampleStartupSeconds: 0, sampleEncodedSeconds: 10 },
      { sampleWallSeconds: 3, sampleStartupSeconds: 0, sampleEncodedSeconds: 0 },
    ]) {
      expect(sampleTimingOf({ ...SAMPLE, ...bad })).toBeNull();
      storeSample("bad-v", base, { ...SAMPLE, ...bad });
      expect(cachedSampleTiming("bad-v", base)).toBeNull();
    }
  });
});

describe("time ranges", () => {
  it.each([
    [0, 0, 0],
    [0.3, 0, 1],
    [1.2, 0, 2],
    [1.5552, 1, 3],
    [27.648, 19, 42],
    [177.7, 124, 267],
  ])("around %d s: %d to %d", (t, min, max) => {
    expect(rangeAround(t)).toEqual({ minSeconds: min, maxSeconds: max });
  });

  it.each([
    [{ minSeconds: 0, maxSeconds: 1 }, "under 1s"],
    [{ minSeconds: 0, maxSeconds: 2 }, "under 2s"],
    [{ minSeconds: 19, maxSeconds: 42 }, "19s to 42s"],
    [{ minSeconds: 61, maxSeconds: 130 }, "1m 1s to 2m 10s"],
  ])("%o reads %s", (range, text) => {
    expect(timeRangeText(range, " to ")).toBe(text);
  });

  it("a sample's steady speed after its start-up", () => {
    const timing = { wallSeconds: 6, startupSeconds: 1, encodedSeconds: 10 };
    expect(sampledSeconds(60, timing)).toBeCloseTo(31, 9);
    expect(sampledSeconds(10, timing)).toBeCloseTo(6, 9);
  });
});
