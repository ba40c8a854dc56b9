// Output size and conversion time worked out from the settings and the source's
// metadata, and the page's memory of sample-encode results.
import { formatDuration } from "./format";
import type { EncodingPreset, SizeEstimate, Video, VideoCodec } from "./types";
import { historySeconds, type EncodeRun } from "./throughput";

/** Megabytes (MiB) of a stream at the given rates over `seconds`; 0 for no length. */
export function estimateSizeMb(videoKbps: number, audioKbps: number, seconds: number): number {
  if (!(seconds > 0)) return 0;
  return ((videoKbps + audioKbps) * seconds) / 8 / 1024;
}

// Pixel-seconds of source a software H.264 encode is assumed to get through in one
// second when neither a sample of the video nor a comparable conversion has been timed;
// the other codecs are this throughput times their factor. It is a rough guess: the real
// speed depends on the processor, its load and the encoder's settings.
const BASE_PIXELS_PER_SECOND = 80_000_000;
const CODEC_FACTOR: Record<string, number> = { H264: 1, H265: 0.35, VP9: 0.25, AV1: 0.15, ProRes: 1.5, Copy: 50 };
const HARDWARE_FACTOR = 4;

export interface TimeRange {
  minSeconds: number;
  maxSeconds: number;
}

/**
 * The range shown around a nominal time. It may start at 0 and end at 1 second: a remux or
 * a small clip takes well under a second, and a range that cannot hold that is never right.
 */
export function rangeAround(t: number): TimeRange {
  if (!(t > 0) || !Number.isFinite(t)) return { minSeconds: 0, maxSeconds: 0 };
  return { minSeconds: Math.floor(0.7 * t), maxSeconds: Math.max(1, Math.ceil(1.5 * t)) };
}

/** The fixed model's wall-clock range of an encode. */
export function estimateEncodeTime(seconds: number, pixels: number, codec: VideoCodec | string, hardware: boolean): TimeRange {
  if (!(seconds > 0) || !(pixels > 0)) return { minSeconds: 0, maxSeconds: 0 };
  const throughput = BASE_PIXELS_PER_SECOND * (CODEC_FACTOR[codec] ?? 1) * (hardware ? HARDWARE_FACTOR : 1);
  return rangeAround((pixels * seconds) / throughput);
}

/** How long the sample encode took: what `quick_size_estimate` reports besides the size. */
export interface SampleTiming {
  wallSeconds: number;
  /** The part of the wall time that was start-up and finishing rather than steady encoding. */
  startupSeconds: number;
  /** Seconds of source the sample covered. */
  encodedSeconds: number;
}

export function sampleTimingOf(result: SizeEstimate): SampleTiming | null {
  const timing = { wallSeconds: result.sampleWallSeconds, startupSeconds: result.sampleStartupSeconds, encodedSeconds: result.sampleEncodedSeconds };
  const encoding = timing.wallSeconds - timing.startupSeconds;
  return encoding > 0 && timing.encodedSeconds > 0 && timing.startupSeconds >= 0 ? timing : null;
}

/**
 * Wall seconds of converting `seconds` of the sampled video: the sample's start-up once, and the rest at
 * its steady speed (source seconds per wall second). The sample runs ffmpeg as the conversion will, both
 * passes of a two-pass preset included, so its times already hold every pass and are not multiplied.
 */
export function sampledSeconds(seconds: number, timing: SampleTiming): number {
  const speed = timing.encodedSeconds / (timing.wallSeconds - timing.startupSeconds);
  return timing.startupSeconds + seconds / speed;
}

/** Where a time estimate came from, best first. */
export type TimeSource = "sample" | "history" | "model";

export interface TimeEstimate {
  range: TimeRange;
  source: TimeSource;
}

/**
 * The time range of converting a video with this configuration: from the timed sample of the
 * video with these settings when there is one, else from this machine's latest comparable
 * conversions, else from the fixed model with the caller's hardware flag. The estimate panel and
 * the confirmation both come here.
 */
export function encodeTimeFor(
  video: Pick<Video, "trim" | "metadata">,
  config: EncodingPreset,
  hardware: boolean,
  runs: readonly EncodeRun[],
  timing: SampleTiming | null,
): TimeEstimate {
  const seconds = outputLength(video);
  const m = video.metadata;
  const framePixels = m ? m.width * m.height : 0;
  if (!(seconds > 0) || !(framePixels > 0)) return { range: { minSeconds: 0, maxSeconds: 0 }, source: "model" };
  if (timing !== null) return { range: rangeAround(sampledSeconds(seconds, timing)), source: "sample" };
  const past = historySeconds(runs, config, { framePixels, fps: m?.framerate ?? 0, seconds });
  if (past !== null) return { range: rangeAround(past), source: "history" };
  return { range: estimateEncodeTime(seconds, framePixels, config.video.codec, hardware), source: "model" };
}

/** A time range as the views write it: "under 1s" when it starts at nothing, else both ends. */
export function timeRangeText(range: TimeRange, separator: string): string {
  if (range.minSeconds === 0) return `under ${formatDuration(range.maxSeconds)}`;
  return `${formatDuration(range.minSeconds)}${separator}${formatDuration(range.maxSeconds)}`;
}

/** The settings a sample encode's size depends on; container, channels and trim are left out. */
export function sampleEstimateKey(videoId: string, config: EncodingPreset): string {
  return JSON.stringify({
    videoId,
    codec: config.video.codec,
    qualityMode: config.video.qualityMode,
    resolution: config.video.resolution,
    framerate: config.video.framerate,
    audioCodec: config.audio.codec,
    audioBitrateKbps: config.audio.bitrateKbps,
    hwAcceleration: config.video.hwAcceleration,
  });
}

/**
 * The settings a sample encode's speed depends on: those of its size, and also the speed preset
 * and the container (VP9 encodes on several threads only for WebM).
 */
export function sampleTimingKey(videoId: string, config: EncodingPreset): string {
  return JSON.stringify([sampleEstimateKey(videoId, config), config.video.speedPreset, config.container]);
}

// Live as long as the page: a sampled size or time reappears whenever its settings come back.
const sampleEstimateCache = new Map<string, number>();
const sampleTimingCache = new Map<string, SampleTiming>();

export function cachedSampleMb(videoId: string, config: EncodingPreset): number | null {
  return sampleEstimateCache.get(sampleEstimateKey(videoId, config)) ?? null;
}

export function cachedSampleTiming(videoId: string, config: EncodingPreset): SampleTiming | null {
  return sampleTimingCache.get(sampleTimingKey(videoId, config)) ?? null;
}

/** Files a sample's result under the video and the configuration the sample was run with. */
export function storeSample(videoId: string, config: EncodingPreset, result: SizeEstimate): void {
  sampleEstimateCache.set(sampleEstimateKey(videoId, config), result.estimatedMb);
  const timing = sampleTimingOf(result);
  if (timing !== null) sampleTimingCache.set(sampleTimingKey(videoId, config), timing);
}

/** The back end samples 10 seconds, or the whole video when it is shorter, and nothing under this length. */
export const MIN_SAMPLE_SECONDS = 0.1;

/** Seconds that will be converted: the trim's length when there is one, else the whole duration. */
export function outputLength(video: Pick<Video, "trim" | "metadata">): number {
  if (video.trim !== null) return Math.max(0, video.trim.endSeconds - video.trim.startSeconds);
  return video.metadata?.durationSeconds ?? 0;
}

/** The audio rate that adds to the size: none for stripped or copied audio. */
export function audioRate(config: EncodingPreset): number {
  return config.audio.codec === "none" || config.audio.codec === "copy" ? 0 : config.audio.bitrateKbps;
}

export type EstimateMode = "remux" | "bitrate" | "twoPass" | "crf";

export interface EstimateFigures {
  length: number;
  mode: EstimateMode;
  /** null in CRF mode: only a sample encode can tell. */
  sizeMb: number | null;
  pixels: number;
  time: TimeEstimate;
  /** Estimate ÷ source size; null when either is missing or the estimate is 0. */
  share: number | null;
}

/**
 * What the estimate panel shows. `hardware` is the flag the fixed time model uses: the
 * panel counts only a forced encoder, the confirmation counts auto too. `runs` are this
 * machine's finished conversions (`encodeRuns`) and `timing` the timed sample of this video
 * with this configuration, if any (see `encodeTimeFor`).
 */
export function estimateFigures(
  video: Pick<Video, "trim" | "metadata">,
  config: EncodingPreset,
  hardware: boolean,
  runs: readonly EncodeRun[] = [],
  timing: SampleTiming | null = null,
): EstimateFigures {
  const length = outputLength(video);
  const audio = audioRate(config);
  const q = config.video.qualityMode;
  let mode: EstimateMode;
  let sizeMb: number | null;
  if (config.video.codec === "Copy") {
    mode = "remux";
    sizeMb = estimateSizeMb(video.metadata?.bitrateKbps ?? 0, audio, length);
  } else if (q.type === "bitrate") {
    mode = "bitrate";
    sizeMb = estimateSizeMb(q.kbps, audio, length);
  } else if (q.type === "twoPass") {
    mode = "twoPass";
    sizeMb = estimateSizeMb(q.targetKbps, audio, length);
  } else {
    mode = "crf";
    sizeMb = null;
  }
  const pixels = video.metadata ? video.metadata.width * video.metadata.height : 0;
  const time = encodeTimeFor(video, config, hardware, runs, timing);
  return { length, mode, sizeMb, pixels, time, share: shareOfSource(video, sizeMb) };
}

export function shareOfSource(video: Pick<Video, "metadata">, sizeMb: number | null): number | null {
  if (video.metadata === null || sizeMb === null || !Number.isFinite(sizeMb) || sizeMb === 0) return null;
  return (sizeMb * 1048576) / video.metadata.sizeBytes;
}

export function modeText(mode: EstimateMode): string {
  if (mode === "twoPass") return "Two-pass (target size)";
  if (mode === "remux") return "Remux (no re-encode)";
  return mode;
}

/** The panel counts only a forced encoder as hardware; auto may fall back to software. */
export function panelHardwareFlag(config: EncodingPreset): boolean {
  return config.video.hwAcceleration.type === "forced";
}
