import { describe, expect, it } from "vitest";
import type { Job, Video, VideoMetadata } from "../../lib/types";
import { config } from "../../test/encodeConfig";
import { confirmEstimates } from "../preview/previewRules";
import { encodeTimeFor, estimateFigures } from "./estimates";
import { encodeRuns, hardwareKey, measuredThroughput, type EncodeRun } from "./throughput";

const meta = (over: Partial<VideoMetadata> = {}): VideoMetadata => ({
  durationSeconds: 60,
  width: 640,
  height: 360,
  framerate: 30,
  videoCodec: "h264",
  audioCodec: "aac",
  bitrateKbps: 1200,
  sizeBytes: 9 * 1048576,
  hasAudio: true,
  pixelFormat: "yuv420p",
  ...over,
});

const video = (id: string, over: Partial<Video> = {}): Video => ({
  id,
  sourcePath: `/clips/${id}.mp4`,
  filename: `${id}.mp4`,
  addedAt: "2026-01-01T00:00:00Z",
  metadata: meta(),
  trim: null,
  thumbnailPath: null,
  skipPreview: false,
  ...over,
});

// 640 × 360 × 60 s = 13,824,000 pixel-seconds: 27.648 s of encoding is 500,000 a second.
const PX_S = 640 * 360 * 60;
const VIDEOS = [
  video("clip"),
  video("trimmed", { metadata: meta({ width: 1920, height: 1080, durationSeconds: 600 }), trim: { startSeconds: 100, endSeconds: 110 } }),
  video("bare", { metadata: null }),
  video("flat", { trim: { startSeconds: 5, endSeconds: 5 } }),
];

const at = (minute: number, second = 0) => new Date(Date.UTC(2026, 0, 2, 10, minute, 0) + second * 1000).toISOString();

/** A job of `videoId` started at `minute` that took `seconds`, with the given video settings. */
function job(minute: number, seconds: number, video: Partial<Job["presetSnapshot"]["video"]> = {}, over: Partial<Job> = {}): Job {
  return {
    id: `j${minute}-${seconds}`,
    videoId: "clip",
    presetSnapshot: config(video),
    outputPath: "/out/clip_converted.mp4",
    status: "completed",
    createdAt: at(minute),
    startedAt: at(minute),
    finishedAt: at(minute, seconds),
    progress: { percent: 100, currentFps: null, currentSpeed: null, etaSeconds: null, framesProcessed: 1800 },
    preview: null,
    error: null,
    ...over,
  };
}

const H264 = config();

describe("encodeRuns", () => {
  it("measures a completed job over its source's pixels and length", () => {
    expect(encodeRuns([job(1, 27.648, { speedPreset: "slow" })], VIDEOS)).toEqual<EncodeRun[]>([
      { codec: "H264", hardware: "auto", speedPreset: "slow", pixelSeconds: PX_S, elapsedSeconds: 27.648, finishedMs: Date.parse(at(1, 27.648)) },
    ]);
  });

  it("counts a trimmed video's trimmed length", () => {
    expect(encodeRuns([job(1, 20, {}, { videoId: "trimmed" })], VIDEOS)[0]?.pixelSeconds).toBe(1920 * 1080 * 10);
  });

  it.each([
    ["still running", job(1, 30, {}, { status: "running", finishedAt: null })],
    ["failed", job(1, 30, {}, { status: "failed" })],
    ["cancelled", job(1, 30, {}, { status: "cancelled" })],
    ["never started", job(1, 30, {}, { startedAt: null })],
    ["no finish time", job(1, 30, {}, { finishedAt: null })],
    ["an unreadable time", job(1, 30, {}, { startedAt: "yesterday" })],
    ["no time taken", job(1, 0)],
    ["under a second: mostly start-up", job(1, 0.6)],
    ["finished before it started (requeued with an old finish)", job(5, 0, {}, { finishedAt: at(1) })],
    ["its video removed from the list", job(1, 30, {}, { videoId: "gone" })],
    ["a video without metadata", job(1, 30, {}, { videoId: "bare" })],
    ["a trim of no length", job(1, 30, {}, { videoId: "flat" })],
  ])("leaves out a job %s", (_name, j) => {
    expect(encodeRuns([j], VIDEOS)).toEqual([]);
  });
});

describe("measuredThroughput", () => {
  const rate = (jobs: Job[], cfg = H264) => measuredThroughput(encodeRuns(jobs, VIDEOS), cfg);

  it.each([
    ["no history", [], H264, null],
    ["one run", [job(1, 27.648)], H264, 500_000],
    ["the median of the runs, so one stalled run does not carry it", [job(1, 27.648), job(2, 13.824), job(3, 2764.8)], H264, 500_000],
    ["the median of an even count is the middle pair's mean", [job(1, 27.648), job(2, 13.824)], H264, 750_000],
    [
      "only the latest five",
      [job(1, 1.728), job(2, 1.728), job(3, 27.648), job(4, 27.648), job(5, 27.648), job(6, 27.648), job(7, 27.648)],
      H264,
      500_000,
    ],
    ["other codecs do not count", [job(1, 27.648), job(2, 100, { codec: "H265" }), job(3, 100, { codec: "AV1" })], H264, 500_000],
    ["a codec with only other codecs' runs has none", [job(1, 27.648)], config({ codec: "H265" }), null],
    ["H265 from its own runs", [job(1, 27.648), job(2, 138.24, { codec: "H265" })], config({ codec: "H265" }), 100_000],
    ["forced hardware does not count for software", [job(1, 1.728, { hwAcceleration: { type: "forced", backend: "nvenc" } })], H264, null],
    [
      "software does not count for forced hardware",
      [job(1, 27.648)],
      config({ hwAcceleration: { type: "forced", backend: "nvenc" } }),
      null,
    ],
    [
      "forced hardware from its own runs",
      [job(1, 27.648), job(2, 1.728, { hwAcceleration: { type: "forced", backend: "nvenc" } })],
      config({ hwAcceleration: { type: "forced", backend: "nvenc" } }),
      8_000_000,
    ],
    ["auto, which may pick an encoder, does not count for disabled", [job(1, 27.648)], config({ hwAcceleration: { type: "disabled" } }), null],
    [
      "the same speed preset first, however old",
      [job(1, 27.648, { speedPreset: "slow" }), job(2, 3.456, { speedPreset: "veryfast" })],
      config({ speedPreset: "slow" }),
      500_000,
    ],
    [
      "any speed preset of the codec when none matches",
      [job(1, 27.648, { speedPreset: "slow" }), job(2, 3.456, { speedPreset: "veryfast" })],
      config({ speedPreset: "medium" }),
      (500_000 + 4_000_000) / 2,
    ],
    ["the encoder's default is a speed preset of its own", [job(1, 3.456, { speedPreset: "veryfast" }), job(2, 27.648)], H264, 500_000],
    ["unusable jobs are skipped, not counted as fast", [job(1, 27.648), job(2, 0), job(3, 0.2), job(4, 30, {}, { videoId: "bare" })], H264, 500_000],
  ])("%s", (_name, jobs, cfg, expected) => {
    const got = rate(jobs, cfg);
    if (expected === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(expected, 3);
  });

  it("keys hardware by mode, and forced by its encoder", () => {
    expect([{ type: "auto" }, { type: "disabled" }, { type: "forced", backend: "qsv" }].map((m) => hardwareKey(m as never))).toEqual([
      "auto",
      "disabled",
      "forced:qsv",
    ]);
  });
});

describe("the time estimate with this machine's history", () => {
  const clip = VIDEOS[0]!;

  it.each([
    // without history the fixed model's worked examples: 60 s of 1080p H264, 600 s of 2160p H265
    ["no history: the fixed model", [], 60, 1920 * 1080, H264, false, { minSeconds: 1, maxSeconds: 3 }],
    ["no history, 2160p H265", [], 600, 3840 * 2160, config({ codec: "H265" }), false, { minSeconds: 124, maxSeconds: 267 }],
    ["no history, forced hardware: the factor 4", [], 600, 3840 * 2160, config({ codec: "H265" }), true, { minSeconds: 31, maxSeconds: 67 }],
    ["history of another codec: the fixed model", [job(1, 27.648)], 60, 1920 * 1080, config({ codec: "VP9" }), false, { minSeconds: 4, maxSeconds: 10 }],
    // 500,000 pixel-seconds a second: t = 27.648 s, 0.7 t = 19.35, 1.5 t = 41.47
    ["history: the measured throughput", [job(1, 27.648)], 60, 640 * 360, H264, false, { minSeconds: 19, maxSeconds: 42 }],
    ["history ignores the fixed model's hardware flag", [job(1, 27.648)], 60, 640 * 360, H264, true, { minSeconds: 19, maxSeconds: 42 }],
    ["history, 1080p: nine times the pixels", [job(1, 27.648)], 60, 1920 * 1080, H264, false, { minSeconds: 174, maxSeconds: 374 }],
    ["history still gives at least 1 to 2 s", [job(1, 1.728)], 60, 64 * 36, H264, false, { minSeconds: 1, maxSeconds: 2 }],
    ["history, no length: 0 to 0", [job(1, 27.648)], 0, 640 * 360, H264, false, { minSeconds: 0, maxSeconds: 0 }],
  ] as const)("%s", (_name, jobs, seconds, pixels, cfg, hw, range) => {
    expect(encodeTimeFor(seconds, pixels, cfg, hw, encodeRuns([...jobs], VIDEOS))).toEqual(range);
  });

  it("the panel and the confirmation show the same measured range, whatever their hardware flags", () => {
    const runs = encodeRuns([job(1, 27.648)], VIDEOS);
    const panel = estimateFigures(clip, H264, false, runs).time;
    const confirm = confirmEstimates(clip, H264, null, runs).time;
    expect(panel).toEqual({ minSeconds: 19, maxSeconds: 42 });
    expect(confirm).toEqual(panel);
    // without history they keep the fixed model's difference: auto counts as hardware in the confirmation only
    const big = video("big", { metadata: meta({ width: 3840, height: 2160, durationSeconds: 600 }) });
    expect(estimateFigures(big, config({ codec: "H265" }), false).time).toEqual({ minSeconds: 124, maxSeconds: 267 });
    expect(confirmEstimates(big, config({ codec: "H265" }), null).time).toEqual({ minSeconds: 31, maxSeconds: 67 });
  });

  it("a trimmed source is estimated over its trim", () => {
    const runs = encodeRuns([job(1, 27.648)], VIDEOS);
    const trimmed = video("t", { metadata: meta({ durationSeconds: 600 }), trim: { startSeconds: 0, endSeconds: 60 } });
    expect(estimateFigures(trimmed, H264, false, runs).time).toEqual({ minSeconds: 19, maxSeconds: 42 });
  });
});
