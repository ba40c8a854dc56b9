// How fast this machine has converted before. Where no sample of the video itself has been
// timed, the speed of the latest finished conversions like this one is the next best guide.
// "Like this one" is strict: a conversion's wall time is start-up plus encoding, and start-up
// dominates small clips and two-pass runs, so a speed measured on a clip of another size,
// length or pass count says little about this one.
import type { EncodingPreset, HwAccelMode, Job, Video } from "./types";

/** One finished conversion, reduced to what its speed depends on. */
export interface EncodeRun {
  codec: string;
  /** `hardwareKey` of the job's setting: auto may pick an encoder, so it is kept apart from disabled and forced. */
  hardware: string;
  /** null when the configuration left the encoder's default. */
  speedPreset: string | null;
  /** 2 for a two-pass conversion, else 1. */
  passes: number;
  /** The output picture settings, as `pictureKey` writes them. */
  picture: string;
  /** Source pixels per frame. */
  framePixels: number;
  /** Source frames per second (0 when the probe did not tell). */
  fps: number;
  /** Seconds of source converted. */
  seconds: number;
  elapsedSeconds: number;
  finishedMs: number;
}

/** The source a time estimate is for: its picture and the seconds that will be converted. */
export interface SourceShape {
  framePixels: number;
  fps: number;
  seconds: number;
}

/** How many of the latest comparable runs an estimate looks at. */
export const RUNS_PER_ESTIMATE = 5;

/** A shorter conversion is mostly start-up and says little about the encoder's speed. */
export const MIN_ELAPSED_SECONDS = 1;

/** How far a comparable run's frame size and frame rate may lie from this source's, either way. */
export const FRAME_PIXELS_RATIO = 2;
export const FPS_RATIO = 1.5;
/** How far a comparable run's length may lie from this one's, either way: start-up weighs alike on both. */
export const LENGTH_RATIO = 3;

export function hardwareKey(mode: HwAccelMode): string {
  return mode.type === "forced" ? `forced:${mode.backend}` : mode.type;
}

export function passCount(config: Pick<EncodingPreset, "video">): number {
  return config.video.qualityMode.type === "twoPass" ? 2 : 1;
}

/** The output resolution and frame rate settings, which decide how much picture is encoded. */
export function pictureKey(config: Pick<EncodingPreset, "video">): string {
  return JSON.stringify([config.video.resolution, config.video.framerate]);
}

function timeOf(stamp: string | null): number | null {
  if (stamp === null) return null;
  const ms = Date.parse(stamp);
  return Number.isNaN(ms) ? null : ms;
}

/**
 * The completed jobs whose speed can be measured: both times known and at least
 * `MIN_ELAPSED_SECONDS` apart, and a source still in the list with its size and length.
 * The length is the video's trim when it has one, as the conversion used it.
 */
export function encodeRuns(jobs: readonly Job[], videos: readonly Video[]): EncodeRun[] {
  const byId = new Map(videos.map((v) => [v.id, v]));
  const runs: EncodeRun[] = [];
  for (const job of jobs) {
    if (job.status !== "completed") continue;
    const started = timeOf(job.startedAt);
    const finished = timeOf(job.finishedAt);
    if (started === null || finished === null) continue;
    const elapsedSeconds = (finished - started) / 1000;
    if (!(elapsedSeconds >= MIN_ELAPSED_SECONDS)) continue;
    const video = byId.get(job.videoId);
    const meta = video?.metadata;
    if (video === undefined || meta === null || meta === undefined) continue;
    const seconds = video.trim !== null ? video.trim.endSeconds - video.trim.startSeconds : meta.durationSeconds;
    const framePixels = meta.width * meta.height;
    if (!(framePixels > 0) || !(seconds > 0) || !Number.isFinite(framePixels * seconds)) continue;
    const snapshot = job.presetSnapshot;
    runs.push({
      codec: snapshot.video.codec,
      hardware: hardwareKey(snapshot.video.hwAcceleration),
      speedPreset: snapshot.video.speedPreset,
      passes: passCount(snapshot),
      picture: pictureKey(snapshot),
      framePixels,
      fps: meta.framerate > 0 ? meta.framerate : 0,
      seconds,
      elapsedSeconds,
      finishedMs: finished,
    });
  }
  return runs;
}

const within = (a: number, b: number, ratio: number) => a <= b * ratio && b <= a * ratio;

/** Frames of source encoded, counting an unknown frame rate as one frame a second. */
const frames = (fps: number, seconds: number) => (fps > 0 ? fps : 1) * seconds;

/**
 * Whether a past run can stand for converting `source` with `config`: the same encoder, speed
 * preset, pass count and output picture settings, and a source of about the same frame size,
 * frame rate and length.
 */
export function comparableRun(run: EncodeRun, config: Pick<EncodingPreset, "video">, source: SourceShape): boolean {
  return (
    run.codec === config.video.codec &&
    run.hardware === hardwareKey(config.video.hwAcceleration) &&
    run.speedPreset === config.video.speedPreset &&
    run.passes === passCount(config) &&
    run.picture === pictureKey(config) &&
    within(run.framePixels, source.framePixels, FRAME_PIXELS_RATIO) &&
    ((run.fps === 0 && source.fps === 0) || within(run.fps, source.fps, FPS_RATIO)) &&
    within(run.seconds, source.seconds, LENGTH_RATIO)
  );
}

function median(values: number[]): number {
  const sorted = values.slice().sort((a, b) => a - b);
  const at = (i: number) => sorted[i] ?? 0;
  const mid = sorted.length >> 1;
  return sorted.length % 2 === 1 ? at(mid) : (at(mid - 1) + at(mid)) / 2;
}

/**
 * Wall seconds converting `source` with `config` took here, going by the latest comparable runs
 * scaled to its pixels, frames and length; null without such runs.
 */
export function historySeconds(runs: readonly EncodeRun[], config: Pick<EncodingPreset, "video">, source: SourceShape): number | null {
  const latest = runs
    .filter((r) => comparableRun(r, config, source))
    .sort((a, b) => b.finishedMs - a.finishedMs)
    .slice(0, RUNS_PER_ESTIMATE);
  if (latest.length === 0) return null;
  // The median, so one conversion slowed by a suspended machine or a busy moment does not carry the estimate.
  const pixelFramesPerSecond = median(latest.map((r) => (r.framePixels * frames(r.fps, r.seconds)) / r.elapsedSeconds));
  return (source.framePixels * frames(source.fps, source.seconds)) / pixelFramesPerSecond;
}
