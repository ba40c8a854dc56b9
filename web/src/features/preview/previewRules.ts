// Rules of the trim editor, the side-by-side players and the conversion confirmation.
// Pure: values in, values out.
import { formatBytes, formatClock, formatDuration, formatTimecode } from "../../lib/format";
import type { EncodingPreset, TrimRange, Video } from "../../lib/types";
import {
  audioRate,
  encodeTimeFor,
  estimateSizeMb,
  outputLength,
  shareOfSource,
  timeRangeText,
  type SampleTiming,
  type TimeRange,
} from "../../lib/estimates";
import type { EncodeRun } from "../../lib/throughput";

/** Shortest trim a commit makes: the end stays at least this far after the start. */
const MIN_TRIM_GAP = 0.1;

/**
 * The trim a pair of field or slider values commits: the start inside the video, the end
 * no later than the length and at least 0.1 s after the start. A start at the very end
 * still yields an end past the length, which the back end refuses.
 */
export function commitTrim(start: number, end: number, length: number): TrimRange {
  const s = Math.min(Math.max(start, 0), length);
  const e = Math.max(s + MIN_TRIM_GAP, Math.min(end, length));
  return { startSeconds: s, endSeconds: e };
}

/** Closest the two trim thumbs may come (5 slider steps). */
export const MIN_THUMB_GAP = 0.5;

/** What a trim field's value commits: the trim, or why it is refused (the stored trim then stays). */
export type FieldCommit = { trim: TrimRange } | { refused: string };

/**
 * A value typed into "Start" or "End", beside the other end as shown. The start is kept inside the video and the
 * end no later than its length, as for the slider; a start that does not come at least 0.1 s before the end, or an
 * end not 0.1 s after the start, is refused rather than moving the other end.
 */
export function fieldCommit(which: "start" | "end", value: number, shown: TrimRange, length: number): FieldCommit {
  // Hundredths are all the fields show; a gap that reads 0.10 counts as 0.1.
  const atLeastGap = (from: number, to: number) => Math.round((to - from) * 100) >= MIN_TRIM_GAP * 100;
  if (which === "start") {
    const start = Math.min(Math.max(value, 0), length);
    if (!atLeastGap(start, shown.endSeconds)) return { refused: `The start must come before the end (${formatTimecode(shown.endSeconds)}).` };
    return { trim: { startSeconds: start, endSeconds: shown.endSeconds } };
  }
  const end = Math.min(value, length);
  if (!atLeastGap(shown.startSeconds, end)) return { refused: `The end must come after the start (${formatTimecode(shown.startSeconds)}).` };
  return { trim: { startSeconds: shown.startSeconds, endSeconds: end } };
}

/** Where the preview should stand for a source position (the preview starts at `clipStart`). */
export function previewPositionFor(sourcePosition: number, clipStart: number): number {
  return Math.max(0, sourcePosition - clipStart);
}

export function sourcePositionFor(previewPosition: number, clipStart: number): number {
  return clipStart + previewPosition;
}

/** Players further apart than this are brought together; closer ones are left to play. */
export const MIRROR_TOLERANCE = 0.25;

export function needsMove(current: number, target: number): boolean {
  return Math.abs(current - target) > MIRROR_TOLERANCE;
}

/** Whether "Play both" starts over: the preview stands within 0.1 s of its end. */
export function atPreviewEnd(position: number, length: number): boolean {
  return position >= length - 0.1;
}

export function originalSubLabel(clipStart: number, clipLength: number): string {
  return `from ${formatClock(clipStart)} · ${clipLength.toFixed(1)}s window`;
}

/** The preview pane's sub-label: the clip is 5 seconds, or the whole of a shorter trim. */
export function previewSubLabel(clipLength: number): string {
  return `${Number(clipLength.toFixed(1))}-sec sample with current settings`;
}

/**
 * The output's size as the preview clip's size scaled up to the output's length (the trimmed part of a trimmed
 * video); "—" without a size.
 */
export function projectedFullText(previewBytes: number | null, outputSeconds: number | null, clipSeconds: number): string {
  if (previewBytes === null || !(clipSeconds > 0)) return "—";
  return formatBytes((previewBytes * (outputSeconds ?? 5)) / clipSeconds);
}

export function describeEncode(config: EncodingPreset): string {
  const q = config.video.qualityMode;
  const quality = q.type === "crf" ? `CRF ${q.value}` : q.type === "bitrate" ? `${q.kbps} kbps CBR` : `${q.targetKbps} kbps two-pass`;
  const hw = config.video.hwAcceleration;
  const how = hw.type === "forced" ? hw.backend : hw.type === "auto" ? "auto-detect" : "software";
  return `${config.video.codec} · ${quality} (${how})`;
}

export function describeOutputResolution(video: Pick<Video, "metadata">, config: EncodingPreset): string {
  const r = config.video.resolution;
  if (r.type === "presetHeight") return `${r.height}p`;
  if (r.type === "custom") return `${r.width}×${r.height}`;
  return video.metadata ? `${video.metadata.width}×${video.metadata.height}` : "original";
}

export function describeOutput(video: Pick<Video, "metadata">, config: EncodingPreset): string {
  const a = config.audio;
  const audio = a.codec === "none" ? "no audio" : a.codec === "copy" ? "copy audio" : `${a.codec} ${a.bitrateKbps}k`;
  return `${describeOutputResolution(video, config)} · .${config.container} · ${audio}`;
}

export function sourceSpec(video: Pick<Video, "metadata">): string | null {
  const m = video.metadata;
  if (m === null) return null;
  return `${m.width}×${m.height} · ${formatDuration(m.durationSeconds)} · ${formatBytes(m.sizeBytes)}`;
}

export function estimatedSizeText(sizeMb: number | null, share: number | null): string {
  if (sizeMb === null) return "Unknown (CRF mode)";
  const base = `~${sizeMb.toFixed(1)} MB`;
  return share === null ? base : `${base} (${(share * 100).toFixed(0)}% of source)`;
}

export function estimatedTimeText(time: TimeRange | null): string {
  if (time === null) return "—";
  return timeRangeText(time, " – ");
}

export function confirmWarnings(config: EncodingPreset, share: number | null): string[] {
  const out: string[] = [];
  if (share !== null && share > 1.5) out.push(`Output is estimated to be ${Math.round((share - 1) * 100)}% larger than source.`);
  if (config.video.codec === "Copy") out.push("Copy mode: no re-encoding — only the container is changed.");
  else if (config.video.hwAcceleration.type === "disabled") out.push("Hardware acceleration is OFF — encoding will use CPU only.");
  return out;
}

/**
 * The estimates the confirmation shows. In CRF mode only a sampled size is known; the
 * time comes from the timed sample or this machine's comparable conversions like the
 * panel's, and without either the fixed model counts auto-detected hardware as hardware.
 */
export function confirmEstimates(
  video: Pick<Video, "trim" | "metadata">,
  config: EncodingPreset,
  sampledMb: number | null,
  runs: readonly EncodeRun[] = [],
  timing: SampleTiming | null = null,
): { sizeMb: number | null; time: TimeRange | null } {
  const length = outputLength(video);
  const audio = audioRate(config);
  const q = config.video.qualityMode;
  let sizeMb: number | null;
  if (config.video.codec === "Copy") sizeMb = estimateSizeMb(video.metadata?.bitrateKbps ?? 0, audio, length);
  else if (q.type === "bitrate") sizeMb = estimateSizeMb(q.kbps, audio, length);
  else if (q.type === "twoPass") sizeMb = estimateSizeMb(q.targetKbps, audio, length);
  else sizeMb = sampledMb;
  const m = video.metadata;
  const hardware = config.video.hwAcceleration.type !== "disabled";
  const time = m === null || length === 0 ? null : encodeTimeFor(video, config, hardware, runs, timing).range;
  return { sizeMb, time };
}

/** The share shown in the confirmation: estimate ÷ source size, when both exist and the estimate is not 0. */
export function confirmShare(video: Pick<Video, "metadata">, sizeMb: number | null): number | null {
  return shareOfSource(video, sizeMb);
}
