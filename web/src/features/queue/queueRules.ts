// What the queue list shows for each video, derived from the videos and jobs stores.
import type { BadgeVariant } from "../../components/ui/badge";
import { formatBytes, formatDuration, formatEta } from "../../lib/format";
import type { StatusTally } from "../../lib/jobTally";
import type { JobProgress, JobStatus, VideoMetadata } from "../../lib/types";

/** The file picker's "Video" filter. */
export const videoFileExtensions = ["mp4", "mkv", "mov", "webm", "m4v", "avi", "flv", "wmv", "ts", "mts", "m2ts", "mpeg", "mpg"] as const;

/** What "Clear (n)" counts: completed jobs of every video, listed or not. */
export function completedCount(tally: StatusTally): number {
  return tally.completed;
}

export interface Chip {
  text: string;
  variant: BadgeVariant;
}

export function chipFor(status: JobStatus | null | undefined): Chip {
  switch (status) {
    case "queued":
    case "approved":
      return { text: "queued", variant: "secondary" };
    case "running":
      return { text: "enc", variant: "default" };
    case "generating_preview":
      return { text: "prev", variant: "default" };
    case "awaiting_approval":
      return { text: "review", variant: "warning" };
    case "completed":
      return { text: "done", variant: "success" };
    case "failed":
      return { text: "fail", variant: "destructive" };
    case "cancelled":
      return { text: "stop", variant: "outline" };
    default:
      return { text: "ready", variant: "muted" };
  }
}

export function progressPercent(progress: Pick<JobProgress, "percent"> | null | undefined): number {
  const p = progress?.percent;
  if (typeof p !== "number" || !Number.isFinite(p)) return 0;
  return Math.min(100, Math.max(0, p));
}

/** The running line's three parts: "42%", "1.8×", "ETA 2m05s". */
export function runningLine(progress: JobProgress | null | undefined): [string, string, string] {
  const speed = progress?.currentSpeed;
  const shownSpeed = typeof speed === "number" && Number.isFinite(speed) ? speed : 0;
  return [`${progressPercent(progress).toFixed(0)}%`, `${shownSpeed.toFixed(1)}×`, `ETA ${formatEta(progress?.etaSeconds)}`];
}

/** "1m 5s · 1920×1080 · 12.3 MB"; null without metadata. */
export function detailsLine(metadata: VideoMetadata | null | undefined): string | null {
  if (metadata === null || metadata === undefined) return null;
  return `${formatDuration(metadata.durationSeconds)} · ${metadata.width}×${metadata.height} · ${formatBytes(metadata.sizeBytes)}`;
}

export const videoCountLabel = (n: number) => `${n} video${n === 1 ? "" : "s"}`;

export function clearTooltip(n: number): string {
  return n === 0 ? "No completed jobs to clear" : `Remove ${n} completed jobs`;
}

export type ClickMode = "replace" | "toggle" | "range";

export function clickMode(click: { shiftKey: boolean; ctrlKey: boolean; metaKey: boolean }): ClickMode {
  if (click.shiftKey) return "range";
  if (click.ctrlKey || click.metaKey) return "toggle";
  return "replace";
}

/** A file name as the list shows it: the start of its stem, "…" where it was cut, and its whole extension. */
export interface FittedName {
  head: string;
  cut: boolean;
  extension: string;
}

/** "clip.final.mp4" → "clip.final" and ".mp4"; a name with no extension, or only a leading dot, is all stem. */
export function splitExtension(name: string): { head: string; extension: string } {
  const dot = name.lastIndexOf(".");
  return dot > 0 && dot < name.length - 1 ? { head: name.slice(0, dot), extension: name.slice(dot) } : { head: name, extension: "" };
}

const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });

/**
 * The name fitted to `room` pixels, `width` measuring a text as drawn. A name that does not fit keeps the longest
 * start of its stem that fits with "…" and the extension: the start is what a reader knows a name by, in either
 * writing direction. The cut falls between whole characters, and a space before the "…" is dropped.
 */
export function fitName(name: string, room: number, width: (text: string) => number): FittedName {
  const { head, extension } = splitExtension(name);
  if (width(name) <= room) return { head, cut: false, extension };
  const parts = Array.from(graphemes.segment(head), (s) => s.segment);
  const kept = (n: number) => parts.slice(0, n).join("").trimEnd();
  // The widest start that fits; the widths grow with the characters kept, so a halving search finds it.
  let fits = 0;
  let over = parts.length;
  while (over - fits > 1) {
    const mid = (fits + over) >> 1;
    if (width(`${kept(mid)}…${extension}`) <= room) fits = mid;
    else over = mid;
  }
  return { head: kept(fits), cut: true, extension };
}
