import { describe, expect, it } from "vitest";
import type { VideoMetadata } from "../../lib/types";
import { config } from "../../test/encodeConfig";
import {
  atPreviewEnd,
  commitTrim,
  fieldCommit,
  confirmEstimates,
  confirmShare,
  confirmWarnings,
  describeEncode,
  describeOutput,
  estimatedSizeText,
  estimatedTimeText,
  needsMove,
  originalSubLabel,
  previewPositionFor,
  previewSubLabel,
  projectedFullText,
  sourcePositionFor,
  sourceSpec,
} from "./previewRules";

const meta = (over: Partial<VideoMetadata> = {}): VideoMetadata => ({
  durationSeconds: 60,
  width: 1920,
  height: 1080,
  framerate: 30,
  videoCodec: "h264",
  audioCodec: "aac",
  bitrateKbps: 8000,
  sizeBytes: 100 * 1048576,
  hasAudio: true,
  pixelFormat: "yuv420p",
  ...over,
});

describe("commitTrim", () => {
  it.each([
    ["a pair inside the video", 10, 40, 60, 10, 40],
    ["a negative start", -5, 40, 60, 0, 40],
    ["an end beyond the length", 10, 75, 60, 10, 60],
    ["an end before the start", 30, 20, 60, 30, 30.1],
    ["equal thumbs", 30, 30, 60, 30, 30.1],
    ["a start beyond the length: the end lands past it", 90, 60, 60, 60, 60.1],
    ["no metadata (length 0)", 3, 8, 0, 0, 0.1],
  ])("%s", (_name, start, end, length, s, e) => {
    const t = commitTrim(start, end, length);
    expect(t.startSeconds).toBeCloseTo(s, 9);
    expect(t.endSeconds).toBeCloseTo(e, 9);
  });
});

describe("fieldCommit", () => {
  const shown = { startSeconds: 2.5, endSeconds: 11.5 };
  it.each([
    ["a start inside the trim", "start", 4, { trim: { startSeconds: 4, endSeconds: 11.5 } }],
    ["a negative start", "start", -3, { trim: { startSeconds: 0, endSeconds: 11.5 } }],
    ["a start 0.1 s before the end", "start", 11.4, { trim: { startSeconds: 11.4, endSeconds: 11.5 } }],
    ["a start after the end", "start", 15, { refused: "The start must come before the end (00:00:11.50)." }],
    ["a start at the end", "start", 11.5, { refused: "The start must come before the end (00:00:11.50)." }],
    ["a start beyond the video", "start", 90, { refused: "The start must come before the end (00:00:11.50)." }],
    ["an end inside the video", "end", 8, { trim: { startSeconds: 2.5, endSeconds: 8 } }],
    ["an end beyond the video is the video's end", "end", 90, { trim: { startSeconds: 2.5, endSeconds: 20 } }],
    ["an end before the start", "end", 1, { refused: "The end must come after the start (00:00:02.50)." }],
    ["an end 0.05 s after the start", "end", 2.55, { refused: "The end must come after the start (00:00:02.50)." }],
  ] as const)("%s", (_name, which, value, outcome) => {
    expect(fieldCommit(which, value, shown, 20)).toEqual(outcome);
  });
});

describe("player mirroring", () => {
  it.each([
    [6, 6, 0],
    [8.5, 6, 2.5],
    [3, 6, 0],
  ])("source at %d with the clip from %d puts the preview at %d", (src, start, pos) => {
    expect(previewPositionFor(src, start)).toBe(pos);
  });

  it("the preview position maps back to the source", () => {
    expect(sourcePositionFor(2.5, 6)).toBe(8.5);
  });

  it.each([
    [1, 1.25, false],
    [1, 1.26, true],
    [2, 1.7, true],
    [2, 1.8, false],
  ])("%d against %d moves: %s", (current, target, move) => {
    expect(needsMove(current, target)).toBe(move);
  });

  it.each([
    [4.9, 5, true],
    [4.89, 5, false],
    [5, 5, true],
    [0, 5, false],
  ])("position %d of %d is at the end: %s", (pos, len, end) => {
    expect(atPreviewEnd(pos, len)).toBe(end);
  });

  it("labels the clip by its length", () => {
    expect(previewSubLabel(5)).toBe("5-sec sample with current settings");
    expect(previewSubLabel(2.04)).toBe("2-sec sample with current settings");
    expect(previewSubLabel(2.5)).toBe("2.5-sec sample with current settings");
  });

  it("labels the source's window", () => {
    expect(originalSubLabel(6, 5)).toBe("from 0:06 · 5.0s window");
    expect(originalSubLabel(3725, 5)).toBe("from 1:02:05 · 5.0s window");
  });

  it.each([
    [1048576, 60, 5, "12.0 MB"],
    [1048576, null, 5, "1.00 MB"],
    [null, 60, 5, "—"],
    [1048576, 2, 2, "1.00 MB"], // a 2-second trim previewed whole
    [1048576, 60, 0, "—"],
  ])("a %s-byte clip of a %s-second output projects %s", (bytes, duration, clip, text) => {
    expect(projectedFullText(bytes, duration, clip)).toBe(text);
  });
});

describe("confirmation texts", () => {
  it.each([
    [config(), "H264 · CRF 23 (auto-detect)"],
    [config({ qualityMode: { type: "bitrate", kbps: 4000 }, hwAcceleration: { type: "disabled" } }), "H264 · 4000 kbps CBR (software)"],
    [
      config({ codec: "H265", qualityMode: { type: "twoPass", targetKbps: 900 }, hwAcceleration: { type: "forced", backend: "nvenc" } }),
      "H265 · 900 kbps two-pass (nvenc)",
    ],
  ])("describeEncode %#", (c, text) => {
    expect(describeEncode(c)).toBe(text);
  });

  it.each([
    [config(), meta(), "1920×1080 · .mp4 · aac 128k"],
    [config(), null, "original · .mp4 · aac 128k"],
    [config({ resolution: { type: "presetHeight", height: 720 } }, { codec: "none" }, "mkv"), meta(), "720p · .mkv · no audio"],
    [config({ resolution: { type: "custom", width: 1281, height: 720 } }, { codec: "copy" }, "mov"), meta(), "1281×720 · .mov · copy audio"],
    [config({}, { codec: "opus", bitrateKbps: 96 }, "webm"), meta(), "1920×1080 · .webm · opus 96k"],
  ])("describeOutput %#", (c, m, text) => {
    expect(describeOutput({ metadata: m }, c)).toBe(text);
  });

  it("source spec only with metadata", () => {
    expect(sourceSpec({ metadata: meta() })).toBe("1920×1080 · 1m · 100 MB");
    expect(sourceSpec({ metadata: null })).toBeNull();
  });

  it.each([
    [150, "~150.0 MB (150% of source)", []],
    [160, "~160.0 MB (160% of source)", ["Output is estimated to be 60% larger than source."]],
    [37.5586, "~37.6 MB (38% of source)", []],
  ])("an estimate of %d MB for a 100 MB source", (mb, text, warnings) => {
    const share = confirmShare({ metadata: meta() }, mb);
    expect(estimatedSizeText(mb, share)).toBe(text);
    expect(confirmWarnings(config(), share)).toEqual(warnings);
  });

  it("an unknown size, a size without a share, and the time texts", () => {
    expect(estimatedSizeText(null, null)).toBe("Unknown (CRF mode)");
    expect(estimatedSizeText(12, null)).toBe("~12.0 MB");
    expect(confirmShare({ metadata: null }, 12)).toBeNull();
    expect(confirmShare({ metadata: meta() }, 0)).toBeNull();
    expect(estimatedTimeText({ minSeconds: 124, maxSeconds: 267 })).toBe("2m 4s – 4m 27s");
    expect(estimatedTimeText(null)).toBe("—");
  });

  it.each([
    [
      "hardware off with H264 warns about the CPU",
      config({ hwAcceleration: { type: "disabled" } }),
      ["Hardware acceleration is OFF — encoding will use CPU only."],
    ],
    [
      "Copy only warns about the copy",
      config({ codec: "Copy", hwAcceleration: { type: "disabled" } }),
      ["Copy mode: no re-encoding — only the container is changed."],
    ],
    ["auto hardware warns of nothing", config(), []],
  ])("%s", (_name, c, warnings) => {
    expect(confirmWarnings(c, null)).toEqual(warnings);
  });

  it("puts the size warning first", () => {
    expect(confirmWarnings(config({ codec: "Copy" }), 2)).toEqual([
      "Output is estimated to be 100% larger than source.",
      "Copy mode: no re-encoding — only the container is changed.",
    ]);
  });
});

describe("confirmEstimates", () => {
  const v = { trim: null, metadata: meta() };

  it.each([
    ["bitrate mode", config({ qualityMode: { type: "bitrate", kbps: 5000 } }), null, 37.5586],
    ["CRF with a sampled size", config(), 21.5, 21.5],
    ["CRF without a sample", config(), null, null],
  ])("%s", (_name, c, sampled, mb) => {
    const { sizeMb } = confirmEstimates(v, c, sampled);
    if (mb === null) expect(sizeMb).toBeNull();
    else expect(sizeMb).toBeCloseTo(mb, 3);
  });

  it("counts auto and forced hardware, not disabled; no time without metadata or length", () => {
    const long = { trim: null, metadata: meta({ durationSeconds: 600 }) };
    expect(confirmEstimates(long, config(), null).time).toEqual({ minSeconds: 2, maxSeconds: 6 });
    expect(confirmEstimates(long, config({ hwAcceleration: { type: "disabled" } }), null).time).toEqual({ minSeconds: 10, maxSeconds: 24 });
    expect(confirmEstimates({ trim: null, metadata: null }, config(), null).time).toBeNull();
    expect(confirmEstimates({ trim: { startSeconds: 5, endSeconds: 5 }, metadata: meta() }, config(), null).time).toBeNull();
  });
});
