// The manual editor's rules: choices, CRF ranges and labels, what each edit does to a
// configuration, the codec/container table and the preset bar's texts. Pure values in,
// values out; the views only wire them to controls.
import type { AudioCodec, Container, EncodingPreset, FramerateMode, QualityMode, ResolutionMode, VideoCodec, VideoMetadata } from "../../lib/types";
import compatibility from "./containerCompatibility.json";

export const videoCodecChoices: readonly { value: VideoCodec; label: string }[] = [
  { value: "H264", label: "H264" },
  { value: "H265", label: "H265" },
  { value: "VP9", label: "VP9" },
  { value: "AV1", label: "AV1" },
  { value: "ProRes", label: "ProRes" },
  { value: "Copy", label: "Copy (Remux)" },
];

export const resolutionChoices: readonly { value: string; label: string }[] = [
  { value: "original", label: "Original" },
  { value: "2160", label: "2160p (4K)" },
  { value: "1440", label: "1440p (QHD)" },
  { value: "1080", label: "1080p (FHD)" },
  { value: "720", label: "720p (HD)" },
  { value: "480", label: "480p (SD)" },
  { value: "custom", label: "Custom…" },
];

export const framerateChoices: readonly { value: string; label: string }[] = [
  { value: "original", label: "Original" },
  { value: "60", label: "60 fps" },
  { value: "30", label: "30 fps" },
  { value: "24", label: "24 fps" },
];

export const audioCodecChoices: readonly { value: AudioCodec; label: string }[] = [
  { value: "aac", label: "AAC" },
  { value: "opus", label: "Opus" },
  { value: "mp3", label: "MP3" },
  { value: "copy", label: "Copy" },
  { value: "none", label: "None (strip audio)" },
];

export const audioBitrateChoices: readonly number[] = [64, 96, 128, 160, 192, 256, 320];

export const containerChoices: readonly Container[] = ["mp4", "mkv", "mov", "webm"];

const CRF: Record<VideoCodec, { max: number; initial: number }> = {
  H264: { max: 51, initial: 23 },
  H265: { max: 51, initial: 28 },
  VP9: { max: 63, initial: 31 },
  AV1: { max: 63, initial: 30 },
  ProRes: { max: 0, initial: 0 },
  Copy: { max: 0, initial: 0 },
};

/** The CRF slider's bounds for a codec; Copy has no slider but a range of 0 to 0. */
export function crfRange(codec: VideoCodec): { min: number; max: number } {
  return { min: 0, max: CRF[codec].max };
}

/** The CRF a codec gets when it is chosen in CRF mode, or when CRF mode is chosen. */
export function defaultCrf(codec: VideoCodec): number {
  return CRF[codec].initial;
}

/** A slider value kept inside the codec's range, whole. */
export function clampCrf(codec: VideoCodec, value: number): number {
  const { max } = crfRange(codec);
  if (!Number.isFinite(value) || value < 0) return 0;
  return Math.min(max, Math.round(value));
}

export function crfLabel(codec: VideoCodec, value: number): string {
  const { max } = crfRange(codec);
  if (max === 0) return "—";
  if (value <= 0) return "Lossless";
  const ratio = value / max;
  if (ratio < 0.3) return "Visually Lossless";
  if (ratio < 0.55) return "High Quality";
  if (ratio < 0.75) return "Medium Quality";
  return "Low Quality";
}

/** A deep copy, so an edit of one video's configuration never reaches another's. */
export function cloneConfig(preset: EncodingPreset): EncodingPreset {
  return structuredClone(preset);
}

/** Copy resets the quality to CRF 0; another codec in CRF mode takes its own default CRF. */
export function withVideoCodec(config: EncodingPreset, codec: VideoCodec): EncodingPreset {
  let qualityMode: QualityMode = config.video.qualityMode;
  if (codec === "Copy") qualityMode = { type: "crf", value: 0 };
  else if (qualityMode.type === "crf") qualityMode = { type: "crf", value: defaultCrf(codec) };
  return { ...config, video: { ...config.video, codec, qualityMode } };
}

export type QualityChoice = QualityMode["type"];

export function withQualityChoice(config: EncodingPreset, choice: QualityChoice): EncodingPreset {
  if (config.video.qualityMode.type === choice) return config;
  const qualityMode: QualityMode =
    choice === "crf"
      ? { type: "crf", value: defaultCrf(config.video.codec) }
      : choice === "bitrate"
        ? { type: "bitrate", kbps: 5000 }
        : { type: "twoPass", targetKbps: 5000 };
  return { ...config, video: { ...config.video, qualityMode } };
}

export function resolutionChoiceValue(mode: ResolutionMode): string {
  if (mode.type === "original") return "original";
  if (mode.type === "custom") return "custom";
  return String(mode.height);
}

export function resolutionFromChoice(value: string): ResolutionMode {
  if (value === "original") return { type: "original" };
  if (value === "custom") return { type: "custom", width: 1920, height: 1080 };
  return { type: "presetHeight", height: Number(value) };
}

export function framerateChoiceValue(mode: FramerateMode): string {
  return mode.type === "original" ? "original" : String(mode.fps);
}

export function framerateFromChoice(value: string): FramerateMode {
  return value === "original" ? { type: "original" } : { type: "fixed", fps: Number(value) };
}

/**
 * A typed number raised to `floor` when it is lower, empty or not a number. Nothing
 * else is changed: odd sizes and huge bitrates are the back end's to refuse.
 */
export function atLeast(text: string, floor: number): number {
  if (text.trim() === "") return floor;
  const n = Number(text);
  return Number.isFinite(n) && n >= floor ? n : floor;
}

type CompatibilityTable = {
  video: Record<string, readonly string[]>;
  audio: Record<string, readonly string[]>;
  copy: {
    anyCodec: readonly string[];
    video: Record<string, readonly string[]>;
    audio: Record<string, readonly string[]>;
    subtitle: Record<string, readonly string[]>;
    names: Record<string, string>;
  };
};
const table: CompatibilityTable = compatibility;

/** Whether the video codec, the audio codec and the container go together (the back end's own table). */
export function isContainerCompatible(config: Pick<EncodingPreset, "video" | "audio" | "container">): boolean {
  const video = table.video[config.video.codec] ?? [];
  const audio = table.audio[config.audio.codec] ?? [];
  return video.includes(config.container) && audio.includes(config.container);
}

export type StreamKind = "video" | "audio" | "subtitle";

/**
 * Whether a source stream of this codec (ffprobe's name, e.g. "pcm_s16le") can be copied unchanged into the container.
 * A subtitle fits when the container keeps it or its plain text (SubRip as MP4's own text subtitles).
 */
export function copyFits(kind: StreamKind, codec: string, container: Container): boolean {
  if (table.copy.anyCodec.includes(container)) return true;
  return (table.copy[kind][container] ?? []).includes(codec.toLowerCase());
}

/** How a sentence names a codec: "H.264", "PCM"; one the table does not name in upper case. */
export function codecDisplayName(codec: string): string {
  const name = codec.toLowerCase();
  if (name.startsWith("pcm_")) return table.copy.names["pcm_*"] ?? "PCM";
  return table.copy.names[name] ?? codec.toUpperCase();
}

const containerNames: Record<Container, string> = { mp4: "MP4", mkv: "MKV", mov: "MOV", webm: "WebM" };

function spokenList(items: readonly string[], conjunction = "or"): string {
  if (items.length <= 1) return items.join("");
  return `${items.slice(0, -1).join(", ")} ${conjunction} ${items[items.length - 1]}`;
}

/** Every audio track's codec: the listed ones, or for a video probed before tracks were listed its first one. */
export function audioTrackCodecs(source: Pick<VideoMetadata, "audioCodec" | "hasAudio" | "audioCodecs">): readonly string[] {
  if (source.audioCodecs) return source.audioCodecs;
  return source.hasAudio && source.audioCodec ? [source.audioCodec] : [];
}

function copyRefusal(kind: StreamKind, codec: string, container: Container): string {
  const fitting = containerChoices.filter((c) => copyFits(kind, codec, c)).map((c) => containerNames[c]);
  return `${codecDisplayName(codec)} ${kind} cannot be copied into ${containerNames[container]}: choose ${spokenList(fitting)}, or another ${kind} codec.`;
}

/**
 * The sentence that refuses a configuration copying a source stream its container cannot hold (H.264 into WebM,
 * PCM sound into MP4), or null. The back end refuses the same configurations with the same sentence.
 */
export function copyProblem(
  source: Pick<VideoMetadata, "videoCodec" | "audioCodec" | "hasAudio" | "audioCodecs"> | null | undefined,
  config: Pick<EncodingPreset, "video" | "audio" | "container">,
): string | null {
  if (!source) return null;
  if (config.video.codec === "Copy" && !copyFits("video", source.videoCodec, config.container)) {
    return copyRefusal("video", source.videoCodec, config.container);
  }
  if (config.audio.codec !== "copy") return null;
  // A copied picture takes every sound track along; an encode only one.
  const copied = audioTrackCodecs(source).slice(0, config.video.codec === "Copy" ? undefined : 1);
  const misfit = copied.find((codec) => !copyFits("audio", codec, config.container));
  return misfit === undefined ? null : copyRefusal("audio", misfit, config.container);
}

/**
 * The sentence that says which subtitle tracks a copy into the container leaves out (picture or styled subtitles
 * in MP4, MOV or WebM), or null when it keeps them all or is no copy.
 */
export function copyLeavesOut(
  source: Pick<VideoMetadata, "subtitleCodecs"> | null | undefined,
  config: { video: Pick<EncodingPreset["video"], "codec">; container: Container },
): string | null {
  if (!source?.subtitleCodecs || config.video.codec !== "Copy") return null;
  const left = [...new Set(source.subtitleCodecs.filter((codec) => !copyFits("subtitle", codec, config.container)).map(codecDisplayName))];
  if (left.length === 0) return null;
  return `${spokenList(left, "and")} subtitles can't go in ${containerNames[config.container]} and will be left out.`;
}

/** The preset a video gets the first time it is shown: the first built-in one, else the first. */
export function seedPreset(presets: readonly EncodingPreset[]): EncodingPreset | null {
  return presets.find((p) => p.isBuiltin) ?? presets[0] ?? null;
}

export function presetOptionLabel(preset: Pick<EncodingPreset, "name" | "isBuiltin">): string {
  return preset.isBuiltin ? preset.name : `${preset.name} (saved)`;
}

export function applyTargetText(selectedCount: number): string {
  if (selectedCount === 0) return "Select a video first";
  if (selectedCount === 1) return "Apply to selected video";
  return `Apply to ${selectedCount} selected videos`;
}

/** The first selected id that is in the list; none when the first selected one is gone. */
export function shownVideoId(selectedIds: Iterable<string>, listIds: readonly string[]): string | null {
  for (const id of selectedIds) return listIds.includes(id) ? id : null;
  return null;
}

// Settings read the same whatever order their keys were written in, and a missing value reads as null.
function sameValue(a: unknown, b: unknown): boolean {
  if (a === undefined) a = null;
  if (b === undefined) b = null;
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ra = a as Record<string, unknown>;
  const rb = b as Record<string, unknown>;
  const keys = new Set([...Object.keys(ra), ...Object.keys(rb)]);
  for (const key of keys) if (!sameValue(ra[key], rb[key])) return false;
  return true;
}

/** Whether a configuration encodes as the preset does (its name and id aside). */
export function matchesPreset(
  config: Pick<EncodingPreset, "video" | "audio" | "container" | "sizeTarget" | "maxDurationSeconds">,
  preset: EncodingPreset,
): boolean {
  return (
    sameValue(config.video, preset.video) &&
    sameValue(config.audio, preset.audio) &&
    config.container === preset.container &&
    sameValue(config.sizeTarget, preset.sizeTarget) &&
    sameValue(config.maxDurationSeconds, preset.maxDurationSeconds)
  );
}

/**
 * The preset the preset bar shows for the selected videos' configurations: the one they all match (the one they
 * were copied from when two presets hold the same settings), or none when they differ from every preset or from
 * each other, or a selected video has no configuration yet.
 */
export function presetShown(configs: readonly (EncodingPreset | undefined)[], presets: readonly EncodingPreset[]): EncodingPreset | null {
  const first = configs[0];
  if (first === undefined || configs.some((c) => c === undefined)) return null;
  const matching = presets.filter((p) => configs.every((c) => c !== undefined && matchesPreset(c, p)));
  return matching.find((p) => p.id === first.id) ?? matching[0] ?? null;
}
