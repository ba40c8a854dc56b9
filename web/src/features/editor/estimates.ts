// Output size and conversion time worked out from the settings and the source's
// metadata, and the page's memory of sample-encode results.
import type { EncodingPreset, Video, VideoCodec } from "../../lib/types";
import { measuredThroughput, type EncodeRun } from "./throughput";

/** Megabytes (MiB) of a stream at the given rates over `seconds`; 0 for no length. */
export function estimateSizeMb(videoKbps: number, audioKbps: number, seconds: number): number {
  if (!(seconds > 0)) return 0;
  return ((videoKbps + audioKbps) * seconds) / 8 / 1024;
}

// Pixel-seconds of source a software H.264 encode is assumed to get through in one
// second before this machine has finished a conversion of its own; the other codecs
// are this throughput times their factor.
const BASE_PIXELS_PER_SECOND = 80_000_000;
const CODEC_FACTOR: Record<string, number> = { H264: 1, H265: 0.35, VP9: 0.25, AV1: 0.15, ProRes: 1.5, Copy: 50 };
const HARDWARE_FACTOR = 4;

export interface TimeRange {
  minSeconds: number;
  maxSeconds: number;
}

/**
 * The wall-clock range of an encode. `measured` is the pixel-seconds per second this
 * machine reached with the same settings (see `measuredThroughput`); without it the
 * fixed model above stands in, with its codec and hardware factors.
 */
export function estimateEncodeTime(
  seconds: number,
  pixels: number,
  codec: VideoCodec | string,
  hardware: boolean,
  measured: number | null = null,
): TimeRange {
  if (!(seconds > 0) || !(pixels > 0)) return { minSeconds: 0, maxSeconds: 0 };
  const throughput =
    measured !== null && measured > 0 && Number.isFinite(measured)
      ? measured
      : BASE_PIXELS_PER_SECOND * (CODEC_FACTOR[codec] ?? 1) * (hardware ? HARDWARE_FACTOR : 1);
  const t = (pixels * seconds) / throughput;
  return { minSeconds: Math.max(1, Math.floor(0.7 * t)), maxSeconds: Math.max(2, Math.ceil(1.5 * t)) };
}

/**
 * The time range of converting `seconds` of a source with `pixels` per frame with this
 * configuration: what the latest such conversions here reached, else the fixed model with
 * the caller's hardware flag. The estimate panel and the confirmation both come here.
 */
export function encodeTimeFor(
  seconds: number,
  pixels: number,
  config: Pick<EncodingPreset, "video">,
  hardware: boolean,
  runs: readonly EncodeRun[],
): TimeRange {
  return estimateEncodeTime(seconds, pixels, config.video.codec, hardware, measuredThroughput(runs, config));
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

// Lives as long as the page: a sampled size reappears whenever its settings come back.
const sampleEstimateCache = new Map<string, number>();

export function cachedSampleMb(videoId: string, config: EncodingPreset): number | null {
  return sampleEstimateCache.get(sampleEstimateKey(videoId, config)) ?? null;
}

export function storeSampleMb(key: string, estimatedMb: number): void {
  sampleEstimateCache.set(key, estimatedMb);
}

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
  time: TimeRange;
  /** Estimate ÷ source size; null when either is missing or the estimate is 0. */
  share: number | null;
}

/**
 * What the estimate panel shows. `hardware` is the flag the fixed time model uses: the
 * panel counts only a forced encoder, the confirmation counts auto too. `runs` are this
 * machine's finished conversions (`encodeRuns`), which replace the fixed model once one matches.
 */
export function estimateFigures(
  video: Pick<Video, "trim" | "metadata">,
  config: EncodingPreset,
  hardware: boolean,
  runs: readonly EncodeRun[] = [],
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
  const time = encodeTimeFor(length, pixels, config, hardware, runs);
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
