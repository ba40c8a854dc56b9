import { describe, expect, it } from "vitest";
import type { Video } from "../../lib/types";
import {
  audioOutputPath,
  formatGifEstimate,
  gifEstimateKey,
  gifOutputPath,
  newDurationText,
  snapSpeed,
  speedOutputPath,
  speedSuffix,
  trimNote,
} from "./toolRules";

function video(durationSeconds: number | null, trim: Video["trim"] = null): Video {
  return {
    id: "v1",
    sourcePath: "/Movies/trip.mov",
    filename: "trip.mov",
    addedAt: "",
    metadata:
      durationSeconds === null
        ? null
        : {
            durationSeconds,
            width: 1920,
            height: 1080,
            framerate: 30,
            videoCodec: "h264",
            audioCodec: "aac",
            bitrateKbps: 0,
            sizeBytes: 1,
            hasAudio: true,
            pixelFormat: null,
          },
    trim,
    thumbnailPath: null,
    skipPreview: false,
  };
}

describe("GIF size estimate", () => {
  it.each([
    [0, "~1 KB"],
    [600, "~1 KB"],
    [16 * 1024, "~16 KB"],
    [1023 * 1024, "~1023 KB"],
    [1024 * 1024, "~1.0 MB"],
    [33.4 * 1048576, "~33.4 MB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatGifEstimate(bytes)).toBe(text);
  });

  it("is keyed on the video, its trim and the picture choices, and needs metadata", () => {
    const key = gifEstimateKey(video(10), 480, 12, "standard");
    expect(gifEstimateKey(video(10), 480, 12, "standard")).toBe(key);
    for (const other of [
      gifEstimateKey(video(10, { startSeconds: 1, endSeconds: 5 }), 480, 12, "standard"),
      gifEstimateKey(video(10), 320, 12, "standard"),
      gifEstimateKey(video(10), 480, 15, "standard"),
      gifEstimateKey(video(10), 480, 12, "high"),
    ])
      expect(other).not.toBe(key);
    expect(gifEstimateKey(video(null), 480, 12, "standard")).toBeNull();
  });
});

describe("speed change", () => {
  it.each([
    [1, "_speed"],
    [2, "_2x"],
    [0.25, "_0.25x"],
    [1.35, "_1.35x"],
    [0.5, "_0.5x"],
  ])("%s× is named %s", (m, suffix) => {
    expect(speedSuffix(m)).toBe(suffix);
    expect(speedOutputPath(video(10), m, "/out")).toBe(`/out/trip${suffix}.mp4`);
  });
  it.each([
    [1.3500000000000001, 1.35],
    [0.2, 0.25],
    [4.2, 4],
    [1.02, 1],
  ])("the slider snaps %s to %s", (raw, snapped) => {
    expect(snapSpeed(raw)).toBe(snapped);
  });
  it.each([
    ["a trimmed 10 s of 60 s at 2×", video(60, { startSeconds: 20, endSeconds: 30 }), 2, "New duration: 5.0s (from 60.0s)"],
    ["whole 60 s at 0.25×", video(60), 0.25, "New duration: 240.0s (from 60.0s)"],
    ["no metadata", video(null), 2, null],
  ] as const)("%s", (_label, v, m, text) => {
    expect(newDurationText(v, m)).toBe(text);
  });
});

describe("audio and GIF outputs", () => {
  it("puts outputs beside the source or in the default folder", () => {
    expect(audioOutputPath(video(10), "mp3", "/Movies/converted")).toBe("/Movies/converted/trip.mp3");
    expect(audioOutputPath(video(10), "wav", null)).toBe("/Movies/converted/trip.wav");
    expect(gifOutputPath(video(10), null)).toBe("/Movies/converted/trip.gif");
  });
  it("words the trim note", () => {
    expect(trimNote(video(60, { startSeconds: 2, endSeconds: 12.25 }))).toBe("Will use the video's trim range (2.0s – 12.3s).");
    expect(trimNote(video(60))).toBeNull();
  });
});
