import { describe, expect, it } from "vitest";
import type { AudioCodec, Container, EncodingPreset, VideoCodec } from "../../lib/types";
import { config } from "../../test/encodeConfig";
import {
  applyTargetText,
  atLeast,
  clampCrf,
  cloneConfig,
  copyProblem,
  crfLabel,
  crfRange,
  defaultCrf,
  isContainerCompatible,
  presetOptionLabel,
  presetShown,
  resolutionChoiceValue,
  resolutionFromChoice,
  seedPreset,
  shownVideoId,
  withQualityChoice,
  withVideoCodec,
} from "./editorRules";

describe("CRF per codec", () => {
  it.each([
    ["H264", 51, 23],
    ["H265", 51, 28],
    ["VP9", 63, 31],
    ["AV1", 63, 30],
    ["ProRes", 0, 0],
    ["Copy", 0, 0],
  ] as const)("%s: range 0..%i, default %i", (codec, max, initial) => {
    expect(crfRange(codec)).toEqual({ min: 0, max });
    expect(defaultCrf(codec)).toBe(initial);
  });

  // The label bands' edges for both maxima, and the codecs without a scale.
  it.each([
    ["H264", 0, "Lossless"],
    ["H264", 1, "Visually Lossless"],
    ["H264", 15, "Visually Lossless"],
    ["H264", 16, "High Quality"],
    ["H264", 23, "High Quality"],
    ["H265", 28, "High Quality"],
    ["H265", 29, "Medium Quality"],
    ["H265", 38, "Medium Quality"],
    ["H265", 39, "Low Quality"],
    ["H264", 51, "Low Quality"],
    ["VP9", 18, "Visually Lossless"],
    ["VP9", 19, "High Quality"],
    ["VP9", 31, "High Quality"],
    ["AV1", 30, "High Quality"],
    ["AV1", 34, "High Quality"],
    ["AV1", 35, "Medium Quality"],
    ["VP9", 47, "Medium Quality"],
    ["VP9", 48, "Low Quality"],
    ["AV1", 63, "Low Quality"],
    ["ProRes", 0, "—"],
    ["Copy", 0, "—"],
  ] as const)("%s CRF %i reads %s", (codec, value, label) => {
    expect(crfLabel(codec, value)).toBe(label);
  });

  it.each([
    ["H264", 60, 51],
    ["VP9", 60, 60],
    ["AV1", 70, 63],
    ["ProRes", 10, 0],
    ["H265", -3, 0],
    ["H264", 22.6, 23],
  ] as const)("%s clamps %d to %i", (codec, value, out) => {
    expect(clampCrf(codec, value)).toBe(out);
  });
});

describe("codec and quality-mode changes", () => {
  it.each<[string, EncodingPreset, VideoCodec, EncodingPreset["video"]["qualityMode"]]>([
    ["CRF mode takes the new codec's default", config(), "VP9", { type: "crf", value: 31 }],
    ["CRF mode into H265", config({ codec: "VP9", qualityMode: { type: "crf", value: 40 } }), "H265", { type: "crf", value: 28 }],
    ["bitrate mode keeps the bitrate", config({ qualityMode: { type: "bitrate", kbps: 3000 } }), "VP9", { type: "bitrate", kbps: 3000 }],
    ["two-pass keeps its target", config({ qualityMode: { type: "twoPass", targetKbps: 900 } }), "AV1", { type: "twoPass", targetKbps: 900 }],
    ["Copy always sets CRF 0", config({ qualityMode: { type: "bitrate", kbps: 3000 } }), "Copy", { type: "crf", value: 0 }],
    ["ProRes in CRF mode is fixed at 0", config(), "ProRes", { type: "crf", value: 0 }],
  ])("%s", (_name, before, codec, quality) => {
    const after = withVideoCodec(before, codec);
    expect(after.video.codec).toBe(codec);
    expect(after.video.qualityMode).toEqual(quality);
    // container and audio are never adjusted
    expect(after.container).toBe(before.container);
    expect(after.audio).toEqual(before.audio);
    expect(before.video.codec).not.toBe(codec);
  });

  it.each([
    ["crf", { type: "crf", value: 28 }],
    ["bitrate", { type: "bitrate", kbps: 5000 }],
    ["twoPass", { type: "twoPass", targetKbps: 5000 }],
  ] as const)("choosing %s on an H265 bitrate-6000 configuration", (choice, quality) => {
    const before = config({ codec: "H265", qualityMode: { type: "bitrate", kbps: 6000 } });
    const after = withQualityChoice(before, choice);
    expect(after.video.qualityMode).toEqual(choice === "bitrate" ? { type: "bitrate", kbps: 6000 } : quality);
  });
});

describe("resolution and number fields", () => {
  it.each([
    [{ type: "original" } as const, "original"],
    [{ type: "presetHeight", height: 720 } as const, "720"],
    [{ type: "custom", width: 1280, height: 720 } as const, "custom"],
  ])("%o shows as %s", (mode, value) => {
    expect(resolutionChoiceValue(mode)).toBe(value);
  });

  it("Custom… starts at 1920 × 1080; a height choice is a preset height", () => {
    expect(resolutionFromChoice("custom")).toEqual({ type: "custom", width: 1920, height: 1080 });
    expect(resolutionFromChoice("1440")).toEqual({ type: "presetHeight", height: 1440 });
  });

  it.each([
    ["0", 2, 2],
    ["-40", 2, 2],
    ["", 2, 2],
    ["abc", 2, 2],
    ["1", 2, 2],
    ["1281", 2, 1281],
    ["1280.5", 2, 1280.5],
    ["0", 1, 1],
    ["250000", 1, 250000],
  ])("%j with floor %i gives %d", (text, floor, out) => {
    expect(atLeast(text, floor)).toBe(out);
  });
});

describe("isContainerCompatible", () => {
  const containers: Container[] = ["mp4", "mkv", "mov", "webm"];
  const allowed = (v: VideoCodec, a: AudioCodec) => containers.filter((c) => isContainerCompatible(config({ codec: v }, { codec: a }, c)));

  it.each<[VideoCodec, AudioCodec, Container[]]>([
    ["H264", "aac", ["mp4", "mkv", "mov"]],
    ["H265", "mp3", ["mp4", "mkv", "mov"]],
    ["VP9", "opus", ["mkv", "webm"]],
    ["AV1", "opus", ["mp4", "mkv", "webm"]],
    ["AV1", "aac", ["mp4", "mkv"]],
    ["ProRes", "none", ["mkv", "mov"]],
    ["ProRes", "opus", ["mkv"]],
    ["Copy", "copy", ["mp4", "mkv", "mov", "webm"]],
    ["Copy", "opus", ["mp4", "mkv", "webm"]],
    ["VP9", "aac", ["mkv"]],
  ])("%s with %s fits %j", (v, a, fits) => {
    expect(allowed(v, a)).toEqual(fits);
  });
});

describe("copyProblem", () => {
  const camera = { videoCodec: "h264", audioCodec: "pcm_s16le", hasAudio: true };
  it.each<[string, typeof camera | null, VideoCodec, AudioCodec, Container, string | null]>([
    [
      "H.264 copied into WebM",
      camera,
      "Copy",
      "opus",
      "webm",
      "H.264 video cannot be copied into WebM: choose MP4, MKV or MOV, or another video codec.",
    ],
    ["PCM copied into MP4", camera, "Copy", "copy", "mp4", "PCM audio cannot be copied into MP4: choose MKV or MOV, or another audio codec."],
    ["PCM copied into MOV", camera, "Copy", "copy", "mov", null],
    ["PCM encoded to AAC for MP4", camera, "Copy", "aac", "mp4", null],
    ["the video encoded, PCM copied into MKV", camera, "H264", "copy", "mkv", null],
    ["VP9 copied into WebM", { videoCodec: "vp9", audioCodec: "opus", hasAudio: true }, "Copy", "copy", "webm", null],
    ["no sound to copy", { videoCodec: "h264", audioCodec: null, hasAudio: false } as never, "Copy", "copy", "mp4", null],
    [
      "an unnamed codec",
      { videoCodec: "cinepak", audioCodec: null, hasAudio: false } as never,
      "Copy",
      "none",
      "mp4",
      "CINEPAK video cannot be copied into MP4: choose MKV, or another video codec.",
    ],
    ["no metadata", null, "Copy", "copy", "webm", null],
    // A copied picture takes every sound track; an encode only the first.
    [
      "a second track of PCM copied into MP4",
      { videoCodec: "h264", audioCodec: "aac", hasAudio: true, audioCodecs: ["aac", "pcm_s24le"] } as never,
      "Copy",
      "copy",
      "mp4",
      "PCM audio cannot be copied into MP4: choose MKV or MOV, or another audio codec.",
    ],
    [
      "a second track of PCM with the video encoded",
      { videoCodec: "h264", audioCodec: "aac", hasAudio: true, audioCodecs: ["aac", "pcm_s24le"] } as never,
      "H264",
      "copy",
      "mp4",
      null,
    ],
  ])("%s", (_label, source, v, a, container, problem) => {
    expect(copyProblem(source, config({ codec: v }, { codec: a }, container))).toBe(problem);
  });
});

describe("presets", () => {
  const preset = (name: string, isBuiltin: boolean) => ({ ...config(), id: name, name, isBuiltin });

  it("seeds from the first built-in preset, else the first, else nothing", () => {
    expect(seedPreset([preset("Mine", false), preset("Archive (H.265)", true), preset("Web", true)])?.name).toBe("Archive (H.265)");
    expect(seedPreset([preset("Mine", false), preset("Yours", false)])?.name).toBe("Mine");
    expect(seedPreset([])).toBeNull();
  });

  it("a copy shares nothing with its preset", () => {
    const original = preset("Web", true);
    const copy = cloneConfig(original);
    copy.video.resolution = { type: "custom", width: 2, height: 2 };
    copy.audio.bitrateKbps = 64;
    expect(original.video.resolution).toEqual({ type: "original" });
    expect(original.audio.bitrateKbps).toBe(128);
  });

  it("labels and the apply text", () => {
    expect(presetOptionLabel(preset("Web", true))).toBe("Web");
    expect(presetOptionLabel(preset("Mine", false))).toBe("Mine (saved)");
    expect([0, 1, 3].map(applyTargetText)).toEqual(["Select a video first", "Apply to selected video", "Apply to 3 selected videos"]);
  });

  it("shows the first selected video only while it is listed", () => {
    expect(shownVideoId(new Set(["b", "a"]), ["a", "b"])).toBe("b");
    expect(shownVideoId(new Set(["gone", "a"]), ["a"])).toBeNull();
    expect(shownVideoId(new Set(), ["a"])).toBeNull();
  });
});

describe("presetShown", () => {
  const web = config();
  const heavy: EncodingPreset = { ...config({ qualityMode: { type: "crf", value: 32 } }), id: "p2", name: "Heavy" };
  const webCopy: EncodingPreset = { ...config(), id: "p3", name: "Web copy", isBuiltin: false };
  const presets = [web, heavy, webCopy];
  // an edit writes the quality's keys in another order; the settings are still the preset's
  const reordered: EncodingPreset = { ...web, video: { ...web.video, qualityMode: JSON.parse('{"value":23,"type":"crf"}') } };
  it.each([
    ["a copy of a preset", [web], "p1"],
    ["the same settings with keys in another order", [reordered], "p1"],
    ["a copy of the saved twin shows the twin", [{ ...webCopy }], "p3"],
    ["an edited copy shows none", [{ ...web, container: "mkv" as const }], null],
    ["a copy cut to a length shows none", [{ ...web, maxDurationSeconds: 60 }], null],
    ["no length written reads as none", [{ ...web, maxDurationSeconds: null }], "p1"],
    ["two videos on one preset", [web, { ...web }], "p1"],
    ["two videos on different presets show none", [web, heavy], null],
    ["a selected video not set up yet shows none", [web, undefined], null],
    ["nothing selected shows none", [], null],
    ["settings renamed but unchanged still match", [{ ...heavy, id: "gone", name: "Deleted" }], "p2"],
  ] as const)("%s", (_name, configs, id) => {
    expect(presetShown(configs, presets)?.id ?? null).toBe(id);
  });
});
