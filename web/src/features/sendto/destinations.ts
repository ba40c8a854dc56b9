// The send-to catalogue and the rules that turn one video and one destination into a preset, an output path
// and a size guess. Pure: no React, no stores.
import { buildOutputPath, outputFileName } from "../../lib/outputPaths";
import type { Container, EncodingPreset, FitMode, ResolutionMode, Video, VideoCodec, VideoMetadata } from "../../lib/types";
import { audioTrackCodecs, codecDisplayName, copyFits, copyLeavesOut } from "../editor/editorRules";

export interface Destination {
  id: string;
  name: string;
  shortInfo: string;
  blurb: string;
  maxSizeMb: number | null;
  targetCodec: VideoCodec;
  container: Container;
  resolution: ResolutionMode;
  preferredAspect: { width: number; height: number } | null;
  maxDurationSeconds: number | null;
  accent: string;
  icon: string;
}

export const destinationAudioKbps = 128;

const row = (
  id: string,
  name: string,
  shortInfo: string,
  blurb: string,
  maxSizeMb: number | null,
  resolution: ResolutionMode,
  preferredAspect: { width: number; height: number } | null,
  maxDurationSeconds: number | null,
  accent: string,
  icon: string,
): Destination => ({
  id,
  name,
  shortInfo,
  blurb,
  maxSizeMb,
  targetCodec: "H264",
  container: "mp4",
  resolution,
  preferredAspect,
  maxDurationSeconds,
  accent,
  icon,
});

const h = (height: number): ResolutionMode => ({ type: "presetHeight", height });
const portrait: ResolutionMode = { type: "custom", width: 1080, height: 1920 };
const nineSixteen = { width: 9, height: 16 };

export const destinations: readonly Destination[] = [
  row(
    "whatsapp",
    "WhatsApp",
    "Up to 16 MB · 720p",
    "Trims under WhatsApp's 16 MB limit. H.264, AAC, MP4.",
    16,
    h(720),
    null,
    null,
    "#25D366",
    "MessageCircle",
  ),
  row("discord", "Discord", "Up to 10 MB · 720p", "Free-tier Discord upload cap. H.264, AAC, MP4.", 10, h(720), null, null, "#5865F2", "Hash"),
  row(
    "imessage",
    "iMessage",
    "Up to 100 MB · 1080p",
    "H.264 baseline plays cleanly inside the Messages app.",
    100,
    h(1080),
    null,
    null,
    "#34C759",
    "MessageSquare",
  ),
  row("email", "Email", "Up to 20 MB · 720p", "Fits under most provider attachment limits.", 20, h(720), null, null, "#EA4335", "Mail"),
  row(
    "instagram_reels",
    "Instagram Reels",
    "9:16 · 1080p · 60s",
    "Portrait crop. Up to 60 seconds. H.264, AAC.",
    null,
    portrait,
    nineSixteen,
    60,
    "#E1306C",
    "Instagram",
  ),
  row(
    "tiktok",
    "TikTok",
    "9:16 · 1080p",
    "Portrait. H.264, AAC, MP4 — TikTok's preferred upload spec.",
    null,
    portrait,
    nineSixteen,
    null,
    "#000000",
    "Music",
  ),
  row(
    "youtube_shorts",
    "YouTube Shorts",
    "9:16 · 1080p · 60s",
    "Vertical Shorts upload. Up to 60 seconds. H.264.",
    null,
    portrait,
    nineSixteen,
    60,
    "#FF0000",
    "Youtube",
  ),
  row(
    "youtube",
    "YouTube",
    "Source res · high quality",
    "Recommended YouTube upload: H.264 high profile, source resolution.",
    null,
    { type: "original" },
    { width: 16, height: 9 },
    null,
    "#FF0000",
    "Play",
  ),
  row(
    "web",
    "Web Optimized",
    "1080p · CRF 23",
    "Good general web-streaming profile. Balanced quality and size.",
    null,
    h(1080),
    null,
    null,
    "#0EA5E9",
    "Globe",
  ),
  row("slack", "Slack", "Up to 50 MB · 720p", "Fits the free Slack upload cap. H.264, AAC, MP4.", 50, h(720), null, null, "#4A154B", "Slack"),
];

export function destinationById(id: string): Destination {
  const found = destinations.find((d) => d.id === id);
  if (!found) throw new Error(`Unknown destination: ${id}`);
  return found;
}

type VideoFacts = Pick<Video, "metadata" | "trim">;

const MIB = 1048576;

function codecsMatch(source: string, target: VideoCodec): boolean {
  const s = source.toLowerCase();
  const t = target.toLowerCase();
  if (s === t) return true;
  if (t === "h264") return s === "avc" || s === "h264" || s === "x264";
  if (t === "h265") return s === "hevc" || s === "h265";
  return false;
}

type Shape = Pick<VideoMetadata, "width" | "height" | "sampleAspect">;

/** How wide one stored pixel is shown: 64:45 (a 16:9 DVD picture stored 720 wide) is 1.42; square pixels 1. */
export function pixelAspect(m: Pick<VideoMetadata, "sampleAspect">): number {
  const [w, h] = (m.sampleAspect ?? "").split(":").map(Number);
  return w && h && Number.isFinite(w / h) ? w / h : 1;
}

/** The width of the picture as it is shown: a DVD's 720 stored columns at 64:45 are 1024. */
export function shownWidth(m: Shape): number {
  return m.width * pixelAspect(m);
}

/** The side a line count such as "720p" names: the height of a landscape picture, the width of a portrait one. */
function shortSide(m: Shape): number {
  return Math.min(shownWidth(m), m.height);
}

// What every phone and browser decodes: 8-bit 4:2:0 H.264 up to High profile. A 10-bit, 4:2:2 or 4:4:4 source of the
// right codec copied unchanged would not play where these destinations promise it does.
const PLAYABLE_PIXEL_FORMATS = ["yuv420p", "yuvj420p"];
const PLAYABLE_PROFILES = ["baseline", "constrained baseline", "main", "extended", "high"];

function playsEverywhere(m: Pick<VideoMetadata, "pixelFormat" | "videoProfile">): boolean {
  if (m.pixelFormat === null || !PLAYABLE_PIXEL_FORMATS.includes(m.pixelFormat)) return false;
  const profile = m.videoProfile?.toLowerCase();
  return profile === undefined || PLAYABLE_PROFILES.includes(profile);
}

/**
 * How a pick is made: "remux" copies every stream; "remuxVideo" copies the picture and encodes the sound to AAC,
 * because the source's sound cannot go in the destination's container (a camera's PCM in MP4); "encode" converts.
 */
export type PickPlan = "remux" | "remuxVideo" | "encode";

export function pickPlan(video: VideoFacts, dest: Destination): PickPlan {
  const m = video.metadata;
  if (!m) return "encode";
  if (dest.targetCodec !== "Copy") {
    if (!codecsMatch(m.videoCodec, dest.targetCodec) || !playsEverywhere(m)) return "encode";
    if (dest.resolution.type === "custom") return "encode";
    if (dest.resolution.type === "presetHeight" && shortSide(m) > dest.resolution.height) return "encode";
    if (dest.maxSizeMb !== null && m.sizeBytes / MIB > dest.maxSizeMb) return "encode";
    if (dest.maxDurationSeconds !== null && m.durationSeconds > dest.maxDurationSeconds) return "encode";
  }
  if (!copyFits("video", m.videoCodec, dest.container)) return "encode";
  const soundFits = !m.hasAudio || (m.audioCodec !== null && audioTrackCodecs(m).every((codec) => copyFits("audio", codec, dest.container)));
  return soundFits ? "remux" : "remuxVideo";
}

/**
 * The remux tag's tooltip: what is copied and what is not. A copy keeps the source's pixel shape (a DVD's 64:45
 * stays 64:45, shown 16:9 as before), and leaves out the subtitles the container cannot hold.
 */
export function remuxTitle(video: VideoFacts, dest: Destination): string {
  const m = video.metadata;
  const plan = pickPlan(video, dest);
  if (!m || plan === "encode") return "";
  const first =
    plan === "remux"
      ? "Source already fits — will remux (no re-encode, no quality loss)"
      : `The video already fits and is copied unchanged; its ${codecDisplayName(m.audioCodec ?? "")} audio can't go in ${dest.container.toUpperCase()} and is encoded to AAC`;
  const more: string[] = [];
  if (m.sampleAspect) more.push(`Its pixels stay ${m.sampleAspect}, as the source has them, so players show it as before.`);
  const leftOut = remuxLeavesOut(video, dest);
  if (leftOut !== null) more.push(leftOut);
  return more.length === 0 ? first : `${first}. ${more.join(" ")}`;
}

/** What a remux pick leaves out of the copy (subtitles its container cannot hold), or null. */
export function remuxLeavesOut(video: VideoFacts, dest: Destination): string | null {
  if (pickPlan(video, dest) === "encode") return null;
  return copyLeavesOut(video.metadata, { video: { codec: "Copy" }, container: dest.container });
}

/** Whether every stream of the source goes into the destination unchanged. */
export function canRemux(video: VideoFacts, dest: Destination): boolean {
  return pickPlan(video, dest) === "remux";
}

/** Whether the picture as shown has another shape than the destination prefers. */
export function aspectDiffers(video: VideoFacts, dest: Destination): boolean {
  const m = video.metadata;
  if (!m || !dest.preferredAspect) return false;
  return Math.abs(shownWidth(m) / Math.max(1, m.height) - dest.preferredAspect.width / dest.preferredAspect.height) > 0.05;
}

/**
 * Whether the user chooses how the picture fits the destination's frame: only a destination with a frame of its own
 * has one. One that keeps the source's picture (YouTube) uploads it as it is, whatever shape it prefers.
 */
export function offersAspectFit(video: VideoFacts, dest: Destination): boolean {
  return dest.resolution.type === "custom" && aspectDiffers(video, dest);
}

/** The length a conversion will have: the trimmed part when there is a trim, else the whole video. */
export function effectiveLength(video: VideoFacts): number {
  const m = video.metadata;
  if (!m) return 0;
  return video.trim ? Math.max(0, video.trim.endSeconds - video.trim.startSeconds) : m.durationSeconds;
}

export function exceedsMaxDuration(video: VideoFacts, dest: Destination): boolean {
  if (!video.metadata || dest.maxDurationSeconds === null) return false;
  return effectiveLength(video) > dest.maxDurationSeconds;
}

/** What comes out: the trimmed part (or the whole video), cut at the destination's maximum duration. */
function outputSeconds(video: VideoFacts, dest: Destination): number {
  return Math.min(effectiveLength(video), dest.maxDurationSeconds ?? Infinity);
}

/** The video bitrate the cap allows. 7% is left for the container and overshoot. */
export function twoPassTargetKbps(maxSizeMb: number, seconds: number, audioKbps: number): number {
  return Math.max(200, Math.floor(((maxSizeMb * 1024 * 8) / Math.max(1, seconds)) * 0.93 - audioKbps));
}

/** A normal quality H.264 encode of a picture with this many lines on its shorter side. */
export function heightClassKbps(lines: number): number {
  return lines >= 1080 ? 2500 : lines >= 720 ? 1200 : 800;
}

const even = (n: number) => Math.max(2, 2 * Math.round(n / 2));

/**
 * The frame a pick comes out at. A destination never enlarges the source's picture: a source no larger than a
 * preset height keeps its size; a portrait frame shrinks (keeping its shape) until the picture inside it is not
 * scaled up, except along the one side a squish stretches.
 */
export function destinationResolution(video: VideoFacts, dest: Destination, fit: FitMode = "letterbox"): ResolutionMode {
  const m = video.metadata;
  const r = dest.resolution;
  if (!m || r.type === "original") return r;
  if (r.type === "presetHeight") return shortSide(m) <= r.height ? { type: "original" } : r;
  const across = r.width / Math.max(1, shownWidth(m));
  const down = r.height / Math.max(1, m.height);
  const used = aspectDiffers(video, dest) ? fit : "squish";
  const scale = used === "crop" ? Math.max(across, down) : Math.min(across, down);
  return scale <= 1 ? r : { type: "custom", width: even(r.width / scale), height: even(r.height / scale) };
}

/** The lines on the shorter side of what comes out. */
function outputLines(video: VideoFacts, dest: Destination, fit: FitMode): number {
  const m = video.metadata;
  const r = destinationResolution(video, dest, fit);
  if (r.type === "custom") return Math.min(r.width, r.height);
  if (r.type === "presetHeight") return r.height;
  return m ? shortSide(m) : 0;
}

/**
 * The video bitrate of an encoded pick with a cap: what the cap allows over the whole source (cut at the
 * destination's maximum), but never more than a normal quality encode of the picture needs. Null without a cap
 * or without a length: those encode at a constant quality.
 */
function cappedKbps(video: VideoFacts, dest: Destination, fit: FitMode): number | null {
  // The whole source decides, not the trim: a trim changed after the job was queued may only make it smaller.
  const seconds = Math.min(video.metadata?.durationSeconds ?? 0, dest.maxDurationSeconds ?? Infinity);
  if (dest.maxSizeMb === null || seconds <= 0) return null;
  return Math.min(twoPassTargetKbps(dest.maxSizeMb, seconds, destinationAudioKbps), heightClassKbps(outputLines(video, dest, fit)));
}

export function newUuid(): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  const bytes = new Uint8Array(16);
  if (c && typeof c.getRandomValues === "function") c.getRandomValues(bytes);
  else for (let i = 0; i < 16; i++) bytes[i] = Math.floor(Math.random() * 256);
  bytes[6] = ((bytes[6] ?? 0) & 0x0f) | 0x40;
  bytes[8] = ((bytes[8] ?? 0) & 0x3f) | 0x80;
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

const aacAudio = { codec: "aac", bitrateKbps: destinationAudioKbps, channels: "stereo", sampleRate: null } as const;

export function presetForDestination(video: VideoFacts, dest: Destination, fit: FitMode = "letterbox"): EncodingPreset {
  const common = {
    id: newUuid(),
    isBuiltin: false,
    container: dest.container,
    sizeTarget: null,
    // The job ends at the destination's limit, so "the rest will be skipped" is what happens.
    maxDurationSeconds: dest.maxDurationSeconds,
  };
  const plan = pickPlan(video, dest);
  if (plan !== "encode") {
    return {
      ...common,
      name: plan === "remux" ? `${dest.name} (Remux)` : `${dest.name} (Remux video)`,
      video: {
        codec: "Copy",
        qualityMode: { type: "crf", value: 23 },
        resolution: { type: "original" },
        framerate: { type: "original" },
        hwAcceleration: { type: "auto" },
        speedPreset: "medium",
        fitMode: null,
      },
      audio: plan === "remux" ? { ...aacAudio, codec: "copy" } : { ...aacAudio },
    };
  }
  const capped = cappedKbps(video, dest, fit);
  return {
    ...common,
    name: dest.name,
    video: {
      codec: dest.targetCodec,
      qualityMode: capped !== null ? { type: "twoPass", targetKbps: capped } : { type: "crf", value: dest.id === "youtube" ? 20 : 23 },
      resolution: destinationResolution(video, dest, fit),
      framerate: { type: "original" },
      hwAcceleration: { type: "auto" },
      speedPreset: "medium",
      fitMode: offersAspectFit(video, dest) ? fit : null,
    },
    audio: { ...aacAudio },
  };
}

/** The name the destination's output gets (shortened as every output name is). */
export function destinationFileName(video: Pick<Video, "filename">, dest: Destination): string {
  return outputFileName(video, `_${dest.id}`, dest.container);
}

export function destinationOutputPath(
  video: Pick<Video, "sourcePath" | "filename">,
  dest: Destination,
  defaultOutputFolder: string | null | undefined,
): string {
  return buildOutputPath(video, `_${dest.id}`, dest.container, defaultOutputFolder);
}

/**
 * What a pick will weigh, in MB: the part of the source that is copied for a remux (with a PCM sound encoded to
 * AAC, at most that), else the bitrate its preset asks for over the length that comes out. None without metadata.
 */
export function destinationSizeGuessMb(video: VideoFacts, dest: Destination, fit: FitMode = "letterbox"): number | null {
  const m = video.metadata;
  if (!m) return null;
  const seconds = outputSeconds(video, dest);
  if (pickPlan(video, dest) !== "encode") return (m.sizeBytes / MIB) * (m.durationSeconds > 0 ? seconds / m.durationSeconds : 1);
  const videoKbps = cappedKbps(video, dest, fit) ?? heightClassKbps(outputLines(video, dest, fit));
  const audioKbps = m.hasAudio ? destinationAudioKbps : 0;
  return ((videoKbps + audioKbps) * seconds) / 8192;
}

export function formatSizeGuess(mb: number | null): string {
  return mb === null ? "size depends on source" : `${mb.toFixed(0)} MB`;
}

/** The text of the duration warning for the picked destinations whose maximum the video exceeds. */
export function durationWarning(over: readonly Destination[]): { lead: string; rest: string; firstSeconds: number } | null {
  if (over.length === 0) return null;
  const firstSeconds = Math.min(...over.map((d) => d.maxDurationSeconds ?? Infinity));
  const [only] = over;
  if (over.length === 1 && only) {
    return {
      lead: only.name,
      rest: ` only allows up to ${only.maxDurationSeconds}s. Trim the video first or the rest will be skipped.`,
      firstSeconds,
    };
  }
  return {
    lead: "",
    rest: `${over.length} destinations have a max-duration limit shorter than this video. Trim the video first or the rest will be skipped.`,
    firstSeconds,
  };
}

export interface RunOutcome {
  queued: string[];
  failed: string[];
}

/** The notice (or error box text) for the end of a run. */
export function outcomeNotice(
  outcome: RunOutcome,
  picked: number,
): { variant: "success" | "info" | "error"; title: string; description: string; errorBox: string | null } {
  const { queued, failed } = outcome;
  if (failed.length === 0) {
    return {
      variant: "success",
      title: queued.length === 1 ? "Queued 1 conversion" : `Queued ${queued.length} conversions`,
      description: queued.join(", "),
      errorBox: null,
    };
  }
  if (queued.length > 0) {
    return { variant: "info", title: `Queued ${queued.length} of ${picked}`, description: `Failed: ${failed.join(", ")}`, errorBox: null };
  }
  const text = `Couldn't queue any conversions. ${failed.join(", ")}`;
  return { variant: "error", title: "Conversion failed to start", description: text, errorBox: text };
}
