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
