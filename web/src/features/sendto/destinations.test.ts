import { describe, expect, it } from "vitest";
import type { Video, VideoMetadata } from "../../lib/types";
import {
  aspectDiffers,
  canRemux,
  destinationById,
  destinationOutputPath,
  destinationResolution,
  destinations,
  destinationSizeGuessMb,
  durationWarning,
  exceedsMaxDuration,
  formatSizeGuess,
  newUuid,
  offersAspectFit,
  outcomeNotice,
  pickPlan,
  presetForDestination,
  remuxLeavesOut,
  remuxTitle,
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
        : {
            durationSeconds: 40,
            width: 1280,
            height: 720,
            framerate: 30,
            videoCodec: "h264",
            audioCodec: "aac",
            bitrateKbps: 0,
            sizeBytes: 12582912,
            hasAudio: true,
            pixelFormat: "yuv420p",
            ...meta,
          },
    trim,
    thumbnailPath: null,
    skipPreview: false,
  };
}
const d = destinationById;

describe("catalogue", () => {
  it("holds the ten destinations in order, all H.264 in MP4", () => {
    expect(destinations.map((x) => x.id)).toEqual([
      "whatsapp",
      "discord",
      "imessage",
      "email",
      "instagram_reels",
      "tiktok",
      "youtube_shorts",
      "youtube",
      "web",
      "slack",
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
    [100, 2, 380800], // what the cap allows; the preset asks for no more than the picture needs
  ])("%d MB over %d s gives %d kbps", (mb, seconds, kbps) => {
    expect(twoPassTargetKbps(mb, seconds, 128)).toBe(kbps);
  });
});

describe("remux, aspect and duration rules", () => {
  it.each([
    ["H.264 720p 12 MiB to WhatsApp", {}, "whatsapp", "remux"],
    ["same to Discord: over its 10 MB cap", {}, "discord", "encode"],
    ["avc spelling counts as H.264", { videoCodec: "AVC" }, "whatsapp", "encode"],
    ["HEVC is re-encoded", { videoCodec: "hevc" }, "whatsapp", "encode"],
    ["taller than the preset height", { height: 1080, width: 1920 }, "whatsapp", "encode"],
    ["custom resolution never remuxes", {}, "tiktok", "encode"],
    ["H.264 to YouTube is a remux", { width: 3840, height: 2160, sizeBytes: 9e9 }, "youtube", "remux"],
    ["longer than the maximum", { durationSeconds: 61, videoCodec: "h264" }, "instagram_reels", "encode"],
    // A camera's PCM sound cannot go in MP4: the picture is copied, the sound encoded.
    ["PCM sound to WhatsApp", { audioCodec: "pcm_s16le" }, "whatsapp", "remuxVideo"],
    ["PCM sound to YouTube", { audioCodec: "pcm_s24le", width: 1920, height: 1080 }, "youtube", "remuxVideo"],
    ["Opus sound fits MP4", { audioCodec: "opus" }, "whatsapp", "remux"],
    ["no sound at all", { audioCodec: null, hasAudio: false }, "whatsapp", "remux"],
    ["sound of an unknown codec is encoded", { audioCodec: null, hasAudio: true }, "whatsapp", "remuxVideo"],
    // A portrait clip's line count is its width.
    ["1080×1920 to a 1080p destination", { width: 1080, height: 1920, sizeBytes: 50 * 1048576 }, "imessage", "remux"],
    ["1080×1920 to a 720p destination", { width: 1080, height: 1920 }, "whatsapp", "encode"],
    ["720×1280 to a 720p destination", { width: 720, height: 1280 }, "whatsapp", "remux"],
    // Only what every phone plays is copied: 8-bit 4:2:0 up to High profile.
    ["10-bit H.264", { pixelFormat: "yuv420p10le", videoProfile: "High 10" }, "whatsapp", "encode"],
    ["4:4:4 H.264", { pixelFormat: "yuv444p", videoProfile: "High 4:4:4 Predictive" }, "youtube", "encode"],
    ["High 4:2:2 in 8 bits", { pixelFormat: "yuv422p", videoProfile: "High 4:2:2" }, "imessage", "encode"],
    ["full-range 4:2:0 High", { pixelFormat: "yuvj420p", videoProfile: "High" }, "whatsapp", "remux"],
    ["no pixel format known", { pixelFormat: null }, "whatsapp", "encode"],
    // A copy takes every sound track: one that MP4 cannot hold makes the sound encoded.
    ["a second track of PCM", { audioCodecs: ["aac", "pcm_s24le"] }, "whatsapp", "remuxVideo"],
    ["two AAC tracks", { audioCodecs: ["aac", "aac"] }, "whatsapp", "remux"],
  ] as const)("%s", (_label, meta, id, plan) => {
    expect(pickPlan(video(meta), d(id))).toBe(plan);
    expect(canRemux(video(meta), d(id))).toBe(plan === "remux");
  });
  it("never remuxes without metadata", () => {
    expect(pickPlan(video(null), d("youtube"))).toBe("encode");
  });

  it.each([
    ["16:9 to a portrait destination", { width: 1920, height: 1080 }, "tiktok", true],
    ["9:16 within 0.05", { width: 1080, height: 1920 }, "tiktok", false],
    ["square to YouTube (16:9)", { width: 1000, height: 1000 }, "youtube", true],
    ["no preferred aspect", { width: 1000, height: 1000 }, "discord", false],
    // A DVD's 720×576 at 64:45 is shown 16:9, not 5:4.
    ["anamorphic 16:9 to YouTube", { width: 720, height: 576, sampleAspect: "64:45" }, "youtube", false],
    ["anamorphic 16:9 to a portrait destination", { width: 720, height: 576, sampleAspect: "64:45" }, "tiktok", true],
    ["5:4 with square pixels to YouTube", { width: 720, height: 576 }, "youtube", true],
  ] as const)("aspect: %s", (_label, meta, id, expected) => {
    expect(aspectDiffers(video(meta), d(id))).toBe(expected);
  });

  it.each([
    ["a 1920×800 clip to YouTube, which keeps the picture", { width: 1920, height: 800 }, "youtube", false],
    ["a 1920×800 clip to TikTok", { width: 1920, height: 800 }, "tiktok", true],
    ["a 9:16 clip to TikTok", { width: 1080, height: 1920 }, "tiktok", false],
  ] as const)("aspect fit offered: %s", (_label, meta, id, expected) => {
    expect(offersAspectFit(video(meta), d(id))).toBe(expected);
    expect(presetForDestination(video(meta), d(id), "crop").video.fitMode).toBe(expected ? "crop" : null);
  });

  it.each([
    ["nothing left out", {}, "whatsapp", null],
    ["SubRip becomes MP4's text subtitles", { subtitleCodecs: ["subrip"] }, "whatsapp", null],
    [
      "picture and styled subtitles are left out",
      { subtitleCodecs: ["subrip", "hdmv_pgs_subtitle", "ass", "ass"] },
      "whatsapp",
      "PGS and ASS subtitles can't go in MP4 and will be left out.",
    ],
    ["an encode says nothing of them", { subtitleCodecs: ["ass"] }, "tiktok", null],
  ] as const)("left out of a remux: %s", (_label, meta, id, text) => {
    expect(remuxLeavesOut(video(meta), d(id))).toBe(text);
  });

  it("the remux tag says what the copy keeps", () => {
    expect(remuxTitle(video({}), d("whatsapp"))).toBe("Source already fits — will remux (no re-encode, no quality loss)");
    expect(remuxTitle(video({ width: 720, height: 576, sampleAspect: "64:45", subtitleCodecs: ["dvd_subtitle"] }), d("whatsapp"))).toBe(
      "Source already fits — will remux (no re-encode, no quality loss). Its pixels stay 64:45, as the source has them, so players show it as before. DVD subtitles can't go in MP4 and will be left out.",
    );
    expect(remuxTitle(video({}), d("tiktok"))).toBe("");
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
    expect(p).toMatchObject({ isBuiltin: false, container: "mp4", sizeTarget: null, maxDurationSeconds: null });
  });
  it("copies the picture of a PCM source and encodes its sound", () => {
    const p = presetForDestination(video({ audioCodec: "pcm_s16le" }), d("whatsapp"));
    expect(p.name).toBe("WhatsApp (Remux video)");
    expect(p.video).toMatchObject({ codec: "Copy", resolution: { type: "original" } });
    expect(p.audio).toEqual({ codec: "aac", bitrateKbps: 128, channels: "stereo", sampleRate: null });
  });
  it("two-passes to a cap over the whole source, not the trim, up to what the picture needs", () => {
    const p = presetForDestination(video({ sizeBytes: 300 * 1048576, durationSeconds: 120 }, { startSeconds: 0, endSeconds: 5 }), d("discord"));
    expect(p.name).toBe("Discord");
    // 10 MB over 120 s allows floor(10 × 8192 ÷ 120 × 0.93 − 128) = 506 kbps.
    expect(p.video.qualityMode).toEqual({ type: "twoPass", targetKbps: 506 });
    expect(p.video.resolution).toEqual({ type: "original" });
    expect(p.audio).toEqual({ codec: "aac", bitrateKbps: 128, channels: "stereo", sampleRate: null });
  });
  // A 4.3 MB 30 s 720p VP9 clip: no destination makes it bigger than it is, and a big cap asks no more bits than a
  // normal 720p encode (the size guess's 1200 kbps class), where it once asked 37.9 Mbps at 1080p.
  it.each([
    ["imessage", { type: "twoPass", targetKbps: 1200 }, { type: "original" }],
    ["slack", { type: "twoPass", targetKbps: 1200 }, { type: "original" }],
    ["email", { type: "twoPass", targetKbps: 1200 }, { type: "original" }],
    ["web", { type: "crf", value: 23 }, { type: "original" }],
    ["discord", { type: "twoPass", targetKbps: 1200 }, { type: "original" }],
  ] as const)("a small 720p clip to %s", (id, quality, resolution) => {
    const clip = video({ videoCodec: "vp9", audioCodec: "opus", sizeBytes: 4.3 * 1048576, durationSeconds: 30 });
    const p = presetForDestination(clip, d(id));
    expect(p.video.qualityMode).toEqual(quality);
    expect(p.video.resolution).toEqual(resolution);
  });
  it.each([
    [
      "HEVC to YouTube: CRF 20 at source size",
      { videoCodec: "hevc", width: 1920, height: 1080 },
      "youtube",
      "crop",
      { type: "crf", value: 20 },
      null,
    ],
    ["16:9 to TikTok carries the fit", { videoCodec: "hevc", width: 1920, height: 1080 }, "tiktok", "crop", { type: "crf", value: 23 }, "crop"],
    ["square to YouTube keeps no fit", { videoCodec: "vp9", width: 1000, height: 1000 }, "youtube", "crop", { type: "crf", value: 20 }, null],
    ["9:16 to TikTok needs no fit", { width: 1080, height: 1920 }, "tiktok", "squish", { type: "crf", value: 23 }, null],
    ["capped pick without a duration: CRF 23", { durationSeconds: 0, videoCodec: "hevc" }, "discord", "letterbox", { type: "crf", value: 23 }, null],
  ] as const)("%s", (_label, meta, id, fit, quality, fitMode) => {
    const p = presetForDestination(video(meta), d(id), fit);
    expect(p.video.qualityMode).toEqual(quality);
    expect(p.video.fitMode).toBe(fitMode);
  });
  it("ends a pick at the destination's maximum duration", () => {
    expect(presetForDestination(video({ durationSeconds: 90 }), d("instagram_reels")).maxDurationSeconds).toBe(60);
    expect(presetForDestination(video({ durationSeconds: 90 }), d("youtube_shorts")).maxDurationSeconds).toBe(60);
    expect(presetForDestination(video({ durationSeconds: 90, videoCodec: "hevc" }), d("web")).maxDurationSeconds).toBeNull();
  });
  it("gives every preset a fresh version-4 id", () => {
    const a = presetForDestination(video({}), d("web"));
    const b = presetForDestination(video({}), d("web"));
    expect(a.id).not.toBe(b.id);
    expect(newUuid()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});

describe("destinationResolution", () => {
  it.each([
    // A preset height names the shorter side, and never enlarges.
    ["1080×1920 to 720p", { width: 1080, height: 1920 }, "whatsapp", "letterbox", { type: "presetHeight", height: 720 }],
    ["1080×1920 to 1080p keeps its size", { width: 1080, height: 1920 }, "imessage", "letterbox", { type: "original" }],
    ["1280×720 to 1080p keeps its size", { width: 1280, height: 720 }, "web", "letterbox", { type: "original" }],
    ["1920×1080 to 720p", { width: 1920, height: 1080 }, "slack", "letterbox", { type: "presetHeight", height: 720 }],
    ["original stays original", { width: 640, height: 360 }, "youtube", "letterbox", { type: "original" }],
    // A portrait frame: the picture inside it is never scaled up.
    ["1920×1080 letterboxed", { width: 1920, height: 1080 }, "tiktok", "letterbox", { type: "custom", width: 1080, height: 1920 }],
    ["1920×1080 squished (stretched, once)", { width: 1920, height: 1080 }, "tiktok", "squish", { type: "custom", width: 1080, height: 1920 }],
    ["1920×1080 cropped: the centre at its own size", { width: 1920, height: 1080 }, "tiktok", "crop", { type: "custom", width: 608, height: 1080 }],
    ["640×360 letterboxed", { width: 640, height: 360 }, "instagram_reels", "letterbox", { type: "custom", width: 640, height: 1138 }],
    ["720×1280 portrait", { width: 720, height: 1280 }, "youtube_shorts", "crop", { type: "custom", width: 720, height: 1280 }],
    ["1080×1920 portrait", { width: 1080, height: 1920 }, "tiktok", "crop", { type: "custom", width: 1080, height: 1920 }],
    // A DVD picture is 1024×576 as shown: cropped to 9:16 its centre is 324 wide at its own height.
    ["720×576 at 64:45 cropped", { width: 720, height: 576, sampleAspect: "64:45" }, "tiktok", "crop", { type: "custom", width: 324, height: 576 }],
    [
      "720×576 at 64:45 letterboxed: 1024 wide as shown, never enlarged",
      { width: 720, height: 576, sampleAspect: "64:45" },
      "tiktok",
      "letterbox",
      { type: "custom", width: 1024, height: 1820 },
    ],
    ["720×576 at 64:45 to 720p keeps its size", { width: 720, height: 576, sampleAspect: "64:45" }, "whatsapp", "letterbox", { type: "original" }],
  ] as const)("%s", (_label, meta, id, fit, resolution) => {
    expect(destinationResolution(video(meta), d(id), fit)).toEqual(resolution);
    if (pickPlan(video(meta), d(id)) === "encode") expect(presetForDestination(video(meta), d(id), fit).video.resolution).toEqual(resolution);
  });
});

describe("sizes and paths", () => {
  // The guess is what the preset asks for over what comes out.
  it.each([
    ["remux: the source size", {}, null, "whatsapp", "letterbox", 12],
    ["remux of a trimmed half", {}, { startSeconds: 10, endSeconds: 30 }, "whatsapp", "letterbox", 6],
    ["remux of PCM: at most the source", { audioCodec: "pcm_s16le" }, null, "whatsapp", "letterbox", 12],
    ["cap above what 720p needs: (1200 + 128) × 40 s", {}, null, "discord", "letterbox", 6.5],
    ["cap below it: 93% of the cap", { durationSeconds: 120, sizeBytes: 3e8 }, null, "discord", "letterbox", 9.3],
    [
      "the 200 kbps floor over 600 s goes past the cap",
      { durationSeconds: 600, height: 1080, width: 1920, videoCodec: "hevc" },
      null,
      "email",
      "letterbox",
      24,
    ],
    ["60 s at 1080 lines", { durationSeconds: 60, videoCodec: "hevc", width: 1920, height: 1080 }, null, "web", "letterbox", 19.2],
    ["a 720p source to a 1080p destination stays 720", { durationSeconds: 60, videoCodec: "hevc" }, null, "web", "letterbox", 9.7],
    ["720 class", { durationSeconds: 60, videoCodec: "hevc" }, null, "youtube", "letterbox", 9.7],
    ["below 720: the source's lines for original", { durationSeconds: 60, height: 480, videoCodec: "hevc" }, null, "youtube", "letterbox", 6.8],
    ["no sound, no audio bits", { durationSeconds: 60, videoCodec: "hevc", hasAudio: false, audioCodec: null }, null, "youtube", "letterbox", 8.8],
    [
      "a portrait 720×1280 clip is 720 lines",
      { durationSeconds: 60, width: 720, height: 1280, videoCodec: "hevc" },
      null,
      "youtube",
      "letterbox",
      9.7,
    ],
    ["90 s to Reels: 60 s come out", { durationSeconds: 90, width: 1920, height: 1080 }, null, "instagram_reels", "letterbox", 19.2],
    ["a crop of 1080p is 608 columns: the class below 720", { durationSeconds: 60, width: 1920, height: 1080 }, null, "tiktok", "crop", 6.8],
    ["a trimmed 10 s", { durationSeconds: 60, width: 1920, height: 1080 }, { startSeconds: 0, endSeconds: 10 }, "tiktok", "letterbox", 3.2],
  ] as const)("%s", (_label, meta, trim, id, fit, guess) => {
    expect(destinationSizeGuessMb(video(meta, trim), d(id), fit)).toBeCloseTo(guess, 1);
  });
  it("has no guess without metadata", () => {
    expect(destinationSizeGuessMb(video(null), d("web"))).toBeNull();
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
    [
      [],
      ["Discord", "Email"],
      2,
      "error",
      "Conversion failed to start",
      "Couldn't queue any conversions. Discord, Email",
      "Couldn't queue any conversions. Discord, Email",
    ],
  ] as const)("outcome %j queued, %j failed", (queued, failed, picked, variant, title, description, box) => {
    expect(outcomeNotice({ queued: [...queued], failed: [...failed] }, picked)).toEqual({ variant, title, description, errorBox: box });
  });
});
