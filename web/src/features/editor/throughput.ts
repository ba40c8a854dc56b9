// How fast this machine has actually converted. A fixed throughput cannot know the
// processor, its load or the encoder's settings, and is many times off on ordinary
// hardware; the speed of the latest finished conversions with the same settings is a far
// better guide, so the time estimate uses it whenever there is one.
import type { EncodingPreset, HwAccelMode, Job, Video } from "../../lib/types";

/** One finished conversion, reduced to what its speed depends on. */
export interface EncodeRun {
  codec: string;
  /** `hardwareKey` of the job's setting: auto may pick an encoder, so it is kept apart from disabled and forced. */
  hardware: string;
  /** null when the configuration left the encoder's default. */
  speedPreset: string | null;
  /** Source pixels per frame × seconds converted. */
  pixelSeconds: number;
  elapsedSeconds: number;
  finishedMs: number;
}

/** How many of the latest matching runs an estimate looks at. */
export const RUNS_PER_ESTIMATE = 5;

/** A shorter conversion is mostly start-up and says little about the encoder's speed. */
export const MIN_ELAPSED_SECONDS = 1;

export function hardwareKey(mode: HwAccelMode): string {
  return mode.type === "forced" ? `forced:${mode.backend}` : mode.type;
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
    const pixelSeconds = meta.width * meta.height * seconds;
    if (!(pixelSeconds > 0) || !Number.isFinite(pixelSeconds)) continue;
    const snapshot = job.presetSnapshot.video;
    runs.push({
      codec: snapshot.codec,
      hardware: hardwareKey(snapshot.hwAcceleration),
      speedPreset: snapshot.speedPreset,
      pixelSeconds,
      elapsedSeconds,
      finishedMs: finished,
    });
  }
  return runs;
}

function median(values: number[]): number {
  const sorted = values.slice().sort((a, b) => a - b);
  const at = (i: number) => sorted[i] ?? 0;
  const mid = sorted.length >> 1;
  return sorted.length % 2 === 1 ? at(mid) : (at(mid - 1) + at(mid)) / 2;
}

function latestThroughput(runs: readonly EncodeRun[]): number | null {
  if (runs.length === 0) return null;
  const latest = runs
    .slice()
    .sort((a, b) => b.finishedMs - a.finishedMs)
    .slice(0, RUNS_PER_ESTIMATE);
  // The median, so one conversion slowed by a suspended machine or a busy moment does not carry the estimate.
  return median(latest.map((r) => r.pixelSeconds / r.elapsedSeconds));
}

/**
 * Pixel-seconds per second this machine reached with the configuration's codec and
 * hardware setting: from the latest runs with the same speed preset too, else from the
 * latest with any speed preset; null without such runs.
 */
export function measuredThroughput(runs: readonly EncodeRun[], config: Pick<EncodingPreset, "video">): number | null {
  const codec = config.video.codec;
  const hardware = hardwareKey(config.video.hwAcceleration);
  const sameEncoder = runs.filter((r) => r.codec === codec && r.hardware === hardware);
  const sameSpeed = sameEncoder.filter((r) => r.speedPreset === config.video.speedPreset);
  return latestThroughput(sameSpeed) ?? latestThroughput(sameEncoder);
}
