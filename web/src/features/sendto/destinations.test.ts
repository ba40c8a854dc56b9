import { describe, expect, it } from "vitest";
import type { Video, VideoMetadata } from "../../lib/types";
import {
  aspectDiffers,
  canRemux,
  destinationById,
  destinationOutputPath,
  destinations,
  destinationSizeGuessMb,
  durationWarning,
  exceedsMaxDuration,
  formatSizeGuess,
  newUuid,
  outcomeNotice,
  presetForDestination,
  singleDestinationSizeMb,
  targetClamped,
  twoPassTargetKbps,
} from "./destinations";

function video(meta: Partial<VideoMetadata> | null, trim: Video["trim"] = null): Video {
  return {
    id: "v1",
    sourcePath: "/clips/trip.mov",
    filename: "trip.mov",
    addedAt: "",
    metadata:
      meta === null
        ? null
        : { durationSeconds: 40, width: 1280, height: 720, framerate: 30, videoCodec: "h264", audioCodec: "aac", bitrateKbps: 0, sizeBytes: 12582912, hasAudio: true, pixelFormat: "yuv420p", ...meta },
    trim,
    thumbnailPath: null,
    skipPreview: false,
  };
}
const d = destinationById;

describe("catalogue", () => {
  it("holds the ten destinations in order, all H.264 in MP4", () => {
    expect(destinations.map((x) => x.id)).toEqual([
      "whatsapp", "discord", "imessage", "email", "instagram_reels", "tiktok", "youtube_shorts", "youtube", "web", "slack",
    ]);
    expect(destinations.every((x) => x.targetCodec === "H264" && x.container === "mp4")).toBe(true);
  });
  it("refuses an id outside the catalogue", () => {
    expect(() => destinationById("myspace")).toThrow("Unknown destination: myspace");
  });
});

describe("twoPassTargetKbps", () => {
  it.each([
    [16, 60, 1903],
    [10, 30, 2411],
    [10, 40, 1776],
    [20, 600, 200],
    [10, 0, 76057], // no duration counts as one second
    // 100 MB over 2 s would ask for 380800, which the back end refuses: held at its ceiling
    [100, 2, 200000],
  ])("%d MB over %d s gives %d kbps", (mb, seconds, kbps) => {
    expect(twoPassTargetKbps(mb, seconds, 128)).toBe(kbps);
  });
});

describe("remux, aspect and duration rules", () => {
  it.each([
    ["H.264 720p 12 MiB to WhatsApp", {}, "whatsapp", true],
    ["same to Discord: over its 10 MB cap", {}, "discord", false],
    ["avc spelling counts as H.264", { videoCodec: "AVC" }, "whatsapp", true],
    ["HEVC is re-encoded", { videoCodec: "hevc" }, "whatsapp", false],
    ["taller than the preset height", { height: 1080, width: 1920 }, "whatsapp", false],
    ["custom resolution never remuxes", {}, "tiktok", false],
    ["H.264 to YouTube is always a remux", { width: 3840, height: 2160, sizeBytes: 9e9 }, "youtube", true],
    ["longer than the maximum", { durationSeconds: 61, videoCodec: "h264" }, "instagram_reels", false],
  ] as const)("%s", (_label, meta, id, expected) => {
    expect(canRemux(video(meta), d(id))).toBe(expected);
  });
  it("never remuxes without metadata", () => {
    expect(canRemux(video(null), d("youtube"))).toBe(false);
  });

  it.each([
    ["16:9 to a portrait destination", { width: 1920, height: 1080 }, "tiktok", true],
    ["9:16 within 0.05", { width: 1080, height: 1920 }, "tiktok", false],
    ["square to YouTube (16:9)", { width: 1000, height: 1000 }, "youtube", true],
    ["no preferred aspect", { width: 1000, height: 1000 }, "discord", false],
  ] as const)("aspect: %s", (_label, meta, id, expected) => {
    expect(aspectDiffers(video(meta), d(id))).toBe(expected);
  });

  it.each([
    ["90 s to a 60 s maximum", { durationSeconds: 90 }, null, true],
    ["exactly 60 s", { durationSeconds: 60 }, null, false],
    ["90 s trimmed to 0–60", { durationSeconds: 90 }, { startSeconds: 0, endSeconds: 60 }, false],
    ["no metadata", null, null, false],
  ] as const)("max duration: %s", (_label, meta, trim, expected) => {
    expect(exceedsMaxDuration(video(meta, trim), d("instagram_reels"))).toBe(expected);
  });
});

describe("presetForDestination", () => {
  it("remuxes a source that already fits, copying audio", () => {
    const p = presetForDestination(video({}), d("whatsapp"));
    expect(p.name).toBe("WhatsApp (Remux)");
    expect(p.video).toMatchObject({ codec: "Copy", resolution: { type: "original" }, fitMode: null });
    expect(p.audio).toEqual({ codec: "copy", bitrateKbps: 128, channels: "stereo", sampleRate: null });
    expect(p).toMatchObject({ isBuiltin: false, container: "mp4", sizeTarget: null });
  });
  it("two-passes to a cap over the whole source, not the trim", () => {
    const p = presetForDestination(video({}, { startSeconds: 0, endSeconds: 5 }), d("discord"));
    expect(p.name).toBe("Discord");
    expect(p.video.qualityMode).toEqual({ type: "twoPass", targetKbps: 1776 });
    expect(p.video.resolution).toEqual({ type: "presetHeight", height: 720 });
    expect(p.audio).toEqual({ codec: "aac", bitrateKbps: 128, channels: "stereo", sampleRate: null });
  });
  it.each([
    ["HEVC to YouTube: CRF 20 at source size", { videoCodec: "hevc", width: 1920, height: 1080 }, "youtube", "crop", { type: "crf", value: 20 }, null],
    ["16:9 to TikTok carries the fit", { videoCodec: "hevc", width: 1920, height: 1080 }, "tiktok", "crop", { type: "crf", value: 23 }, "crop"],
    ["square to YouTube keeps no fit", { videoCodec: "vp9", width: 1000, height: 1000 }, "youtube", "crop", { type: "crf", value: 20 }, null],
    ["9:16 to TikTok needs no fit", { width: 1080, height: 1920 }, "tiktok", "squish", { type: "crf", value: 23 }, null],
    ["capped pick without a duration: CRF 23", { durationSeconds: 0, videoCodec: "hevc" }, "discord", "letterbox", { type: "crf", value: 23 }, null],
  ] as const)("%s", (_label, meta, id, fit, quality, fitMode) => {
    const p = presetForDestination(video(meta), d(id), fit);
    expect(p.video.qualityMode).toEqual(quality);
    expect(p.video.fitMode).toBe(fitMode);
  });
  it("gives every preset a fresh version-4 id", () => {
    const a = presetForDestination(video({}), d("web"));
    const b = presetForDestination(video({}), d("web"));
    expect(a.id).not.toBe(b.id);
    expect(newUuid()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
  it("marks a held-down target so the summary can say so", () => {
    expect(targetClamped(video({ durationSeconds: 2, videoCodec: "hevc" }), d("imessage"))).toBe(true);
    expect(targetClamped(video({ durationSeconds: 60, videoCodec: "hevc" }), d("imessage"))).toBe(false);
  });
});

describe("sizes and paths", () => {
  it.each([
    ["remux: the source size", {}, "whatsapp", 12, 16],
    ["cap", {}, "discord", 10, 10],
    ["60 s at 1080 lines", { durationSeconds: 60, videoCodec: "hevc" }, "web", 19.2, 19.2],
    ["720 class", { durationSeconds: 60, videoCodec: "hevc" }, "youtube", 9.7, 9.7],
    ["below 720: source height for original", { durationSeconds: 60, height: 480, videoCodec: "hevc" }, "youtube", 6.8, 6.8],
  ] as const)("%s", (_label, meta, id, guess, single) => {
    expect(destinationSizeGuessMb(video(meta), d(id))).toBeCloseTo(guess, 1);
    expect(singleDestinationSizeMb(video(meta), d(id))).toBeCloseTo(single, 1);
  });
  it("has no guess without metadata", () => {
    expect(destinationSizeGuessMb(video(null), d("web"))).toBeNull();
    expect(singleDestinationSizeMb(video(null), d("web"))).toBeNull();
    expect(formatSizeGuess(null)).toBe("size depends on source");
    expect(formatSizeGuess(19.2)).toBe("19 MB");
  });
  it("names the output after the destination", () => {
    expect(destinationOutputPath(video({}), d("instagram_reels"), null)).toBe("/clips/converted/trip_instagram_reels.mp4");
    expect(destinationOutputPath(video({}), d("discord"), "/Movies/out")).toBe("/Movies/out/trip_discord.mp4");
  });
});

describe("warnings and outcomes", () => {
  it("words the duration warning for one and several", () => {
    expect(durationWarning([d("instagram_reels")])).toEqual({
      lead: "Instagram Reels",
      rest: " only allows up to 60s. Trim the video first or the rest will be skipped.",
      firstSeconds: 60,
    });
    expect(durationWarning([d("instagram_reels"), d("youtube_shorts")])?.rest).toBe(
      "2 destinations have a max-duration limit shorter than this video. Trim the video first or the rest will be skipped.",
    );
    expect(durationWarning([])).toBeNull();
  });
  it.each([
    [["Discord"], [], 1, "success", "Queued 1 conversion", "Discord", null],
    [["Discord", "Email"], [], 2, "success", "Queued 2 conversions", "Discord, Email", null],
    [["Discord"], ["Email"], 2, "info", "Queued 1 of 2", "Failed: Email", null],
    [[], ["Discord", "Email"], 2, "error", "Conversion failed to start", "Couldn't queue any conversions. Discord, Email", "Couldn't queue any conversions. Discord, Email"],
  ] as const)("outcome %j queued, %j failed", (queued, failed, picked, variant, title, description, box) => {
    expect(outcomeNotice({ queued: [...queued], failed: [...failed] }, picked)).toEqual({ variant, title, description, errorBox: box });
  });
});
