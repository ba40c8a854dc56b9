import { describe, expect, it } from "vitest";
import type { Job, Video, VideoMetadata } from "./types";
import { config } from "../test/encodeConfig";
import { confirmEstimates } from "../features/preview/previewRules";
import { encodeTimeFor, estimateFigures } from "./estimates";
import { encodeRuns, hardwareKey, historySeconds, type EncodeRun } from "./throughput";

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
  it("measures a completed job over its source's picture and length", () => {
    expect(encodeRuns([job(1, 27.648, { speedPreset: "slow" })], VIDEOS)).toEqual<EncodeRun[]>([
      {
        codec: "H264",
        hardware: "auto",
        speedPreset: "slow",
        passes: 1,
        picture: '[{"type":"original"},{"type":"original"}]',
        framePixels: 640 * 360,
        fps: 30,
        seconds: 60,
        elapsedSeconds: 27.648,
        finishedMs: Date.parse(at(1, 27.648)),
      },
    ]);
  });

  it("counts a trimmed video's trimmed length and a two-pass job's passes", () => {
    const [run] = encodeRuns([job(1, 20, { qualityMode: { type: "twoPass", targetKbps: 2000 } }, { videoId: "trimmed" })], VIDEOS);
    expect(run?.seconds).toBe(10);
    expect(run?.framePixels).toBe(1920 * 1080);
    expect(run?.passes).toBe(2);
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

describe("historySeconds: only comparable conversions count", () => {
  // The clip's own shape: 640 × 360 at 30 fps for 60 s.
  const CLIP = { framePixels: 640 * 360, fps: 30, seconds: 60 };
  const seconds = (jobs: Job[], cfg = H264, source = CLIP) => historySeconds(encodeRuns(jobs, VIDEOS), cfg, source);
  const twoPass = { qualityMode: { type: "twoPass", targetKbps: 2000 } } as const;

  it.each([
    ["no history", [], H264, CLIP, null],
    ["one run of the same clip: its own time", [job(1, 27.648)], H264, CLIP, 27.648],
    ["the median of the runs, so one stalled run does not carry it", [job(1, 20), job(2, 10), job(3, 2000)], H264, CLIP, 20],
    ["the median of an even count is the middle pair's speed", [job(1, 20), job(2, 10)], H264, CLIP, 1 / ((1 / 20 + 1 / 10) / 2)],
    ["only the latest five", [job(1, 2), job(2, 2), job(3, 20), job(4, 20), job(5, 20), job(6, 20), job(7, 20)], H264, CLIP, 20],
    ["scaled to a length within 3x", [job(1, 20)], H264, { ...CLIP, seconds: 150 }, 50],
    [
      "scaled to frame size and rate within their limits",
      [job(1, 20)],
      H264,
      { framePixels: 800 * 450, fps: 40, seconds: 60 },
      20 * 1.5625 * (40 / 30),
    ],
    // What made the old estimate 16 times too long: a short clip's start-up-bound speed applied to a long one.
    ["a clip over 3x shorter does not count", [job(1, 20)], H264, { ...CLIP, seconds: 190 }, null],
    ["a clip over 3x longer does not count", [job(1, 20)], H264, { ...CLIP, seconds: 19 }, null],
    ["a frame over 2x larger does not count", [job(1, 20)], H264, { ...CLIP, framePixels: 1920 * 1080 }, null],
    ["another frame rate does not count", [job(1, 20)], H264, { ...CLIP, fps: 60 }, null],
    ["two-pass runs do not count for one pass", [job(1, 20, twoPass)], H264, CLIP, null],
    ["nor one-pass runs for two-pass", [job(1, 20)], config(twoPass), CLIP, null],
    ["two-pass from two-pass runs", [job(1, 20), job(2, 45, twoPass)], config(twoPass), CLIP, 45],
    ["another output size does not count", [job(1, 20)], config({ resolution: { type: "presetHeight", height: 720 } }), CLIP, null],
    ["another output frame rate does not count", [job(1, 20)], config({ framerate: { type: "fixed", fps: 24 } }), CLIP, null],
    ["another speed preset does not count", [job(1, 20, { speedPreset: "veryfast" })], config({ speedPreset: "slow" }), CLIP, null],
    ["the encoder's default is a speed preset of its own", [job(1, 3, { speedPreset: "veryfast" }), job(2, 20)], H264, CLIP, 20],
    ["other codecs do not count", [job(1, 20), job(2, 100, { codec: "H265" })], H264, CLIP, 20],
    ["H265 from its own runs", [job(1, 20), job(2, 100, { codec: "H265" })], config({ codec: "H265" }), CLIP, 100],
    ["forced hardware does not count for software", [job(1, 2, { hwAcceleration: { type: "forced", backend: "nvenc" } })], H264, CLIP, null],
    ["auto, which may pick an encoder, does not count for disabled", [job(1, 20)], config({ hwAcceleration: { type: "disabled" } }), CLIP, null],
    ["unusable jobs are skipped, not counted as fast", [job(1, 20), job(2, 0), job(3, 0.2), job(4, 30, {}, { videoId: "bare" })], H264, CLIP, 20],
  ] as const)("%s", (_name, jobs, cfg, source, expected) => {
    const got = seconds([...jobs], cfg, source);
    if (expected === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(expected, 6);
  });

  it("keys hardware by mode, and forced by its encoder", () => {
    expect([{ type: "auto" }, { type: "disabled" }, { type: "forced", backend: "qsv" }].map((m) => hardwareKey(m as never))).toEqual([
      "auto",
      "disabled",
      "forced:qsv",
    ]);
  });
});

describe("the time estimate: the sample first, then comparable history, then the fixed model", () => {
  const clip = VIDEOS[0]!;
  // 10 s of source in 5 s of steady encoding after 1 s of start-up: 2 source seconds a second.
  const timing = { wallSeconds: 6, startupSeconds: 1, encodedSeconds: 10 };

  it.each([
    ["the sample: start-up and 60 s at twice real time", clip, H264, [], timing, { minSeconds: 21, maxSeconds: 47 }, "sample"],
    [
      // the back end times both passes of the sample: its times are the conversion's as they are
      "a two-pass sample already holds both passes",
      clip,
      config({ qualityMode: { type: "twoPass", targetKbps: 2000 } }),
      [],
      timing,
      { minSeconds: 21, maxSeconds: 47 },
      "sample",
    ],
    ["the sample wins over history", clip, H264, [job(1, 200)], timing, { minSeconds: 21, maxSeconds: 47 }, "sample"],
    [
      "the sample over a trim's length",
      video("t", { metadata: meta({ durationSeconds: 600 }), trim: { startSeconds: 0, endSeconds: 20 } }),
      H264,
      [],
      timing,
      { minSeconds: 7, maxSeconds: 17 },
      "sample",
    ],
    [
      "a remux sampled in a tenth of a second: under a second",
      clip,
      config({ codec: "Copy" }),
      [],
      { wallSeconds: 0.08, startupSeconds: 0, encodedSeconds: 10 },
      { minSeconds: 0, maxSeconds: 1 },
      "sample",
    ],
    // t = 27.648 s, 0.7 t = 19.35, 1.5 t = 41.47
    ["comparable history without a sample", clip, H264, [job(1, 27.648)], null, { minSeconds: 19, maxSeconds: 42 }, "history"],
    ["neither: the fixed model", clip, H264, [job(1, 27.648, { codec: "VP9" })], null, { minSeconds: 0, maxSeconds: 1 }, "model"],
    ["no metadata: nothing", video("b", { metadata: null }), H264, [], timing, { minSeconds: 0, maxSeconds: 0 }, "model"],
  ] as const)("%s", (_name, v, cfg, jobs, t, range, source) => {
    expect(encodeTimeFor(v, cfg, false, encodeRuns([...jobs], VIDEOS), t)).toEqual({ range, source });
  });

  it("the panel and the confirmation show the same range, whatever their hardware flags", () => {
    const runs = encodeRuns([job(1, 27.648)], VIDEOS);
    expect(estimateFigures(clip, H264, false, runs).time.range).toEqual({ minSeconds: 19, maxSeconds: 42 });
    expect(confirmEstimates(clip, H264, null, runs).time).toEqual({ minSeconds: 19, maxSeconds: 42 });
    expect(estimateFigures(clip, H264, false, [], timing).time.range).toEqual(confirmEstimates(clip, H264, null, [], timing).time);
    // with neither they keep the fixed model's difference: auto counts as hardware in the confirmation only
    const big = video("big", { metadata: meta({ width: 3840, height: 2160, durationSeconds: 600 }) });
    expect(estimateFigures(big, config({ codec: "H265" }), false).time.range).toEqual({ minSeconds: 124, maxSeconds: 267 });
    expect(confirmEstimates(big, config({ codec: "H265" }), null).time).toEqual({ minSeconds: 31, maxSeconds: 67 });
  });
});
