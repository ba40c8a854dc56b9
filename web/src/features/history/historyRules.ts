// What one row of the job history shows, worked out from the job alone (and the clock, for running jobs).
import type { BadgeVariant } from "../../components/ui/badge";
import { readableError } from "../../lib/errors";
import { FAILURE_NOTICE_MS } from "../../lib/notices";
import { fileNameOf } from "../../lib/outputPaths";
import type { Job, JobStatus } from "../../lib/types";
import type { ToastInput } from "../../stores/toastStore";

/** The last component of the output path; the whole path when that is empty. */
export function outputName(path: string): string {
  const last = fileNameOf(path);
  return last === "" ? path : last;
}

function timeOf(stamp: string): number | null {
  const ms = Date.parse(stamp);
  return Number.isNaN(ms) ? null : ms;
}

/**
 * Seconds between the start and the finish (or `nowMs` while unfinished), never below 0; null for a job that
 * never started. A requeued job keeps its old finish time but gets a new start, hence the floor at 0.
 */
export function elapsedSeconds(job: Pick<Job, "startedAt" | "finishedAt">, nowMs: number): number | null {
  if (job.startedAt === null) return null;
  const start = timeOf(job.startedAt);
  if (start === null) return null;
  const end = job.finishedAt === null ? nowMs : (timeOf(job.finishedAt) ?? nowMs);
  return Math.max(0, (end - start) / 1000);
}

// The fields Date.prototype.toLocaleString() shows, in the page's locale. One formatter serves every row: a call to
// toLocaleString() builds a new formatter each time, about 0.3 ms a row here (25 ms for the first).
const STARTED_FORMAT = new Intl.DateTimeFormat(undefined, {
  year: "numeric",
  month: "numeric",
  day: "numeric",
  hour: "numeric",
  minute: "numeric",
  second: "numeric",
});

/** The "Started" column: the start time as the page's locale writes it, "—" for none or one that cannot be read. */
export function startedText(startedAt: string | null): string {
  const start = startedAt === null ? null : timeOf(startedAt);
  return start === null ? "—" : STARTED_FORMAT.format(start);
}

export const STATUS_BADGES: Record<JobStatus, { text: string; variant: BadgeVariant }> = {
  queued: { text: "queued", variant: "secondary" },
  approved: { text: "queued", variant: "secondary" },
  running: { text: "running", variant: "default" },
  generating_preview: { text: "previewing", variant: "default" },
  awaiting_approval: { text: "awaiting", variant: "warning" },
  completed: { text: "completed", variant: "success" },
  failed: { text: "failed", variant: "destructive" },
  cancelled: { text: "cancelled", variant: "outline" },
};

export const ERROR_CELL_LENGTH = 40;

export type ProgressCell =
  | { kind: "bar"; percent: number; text: string }
  | { kind: "done"; text: "100%" }
  | { kind: "error"; text: string; full: string }
  | { kind: "none"; text: "—" };

/**
 * The "Progress" column: a live bar while working, 100% when done, else the start of the error's
 * cause in words (the whole stored text is `full`).
 */
export function progressCell(job: Pick<Job, "status" | "progress" | "error">): ProgressCell {
  if (job.status === "running" || job.status === "generating_preview") {
    const raw = job.progress.percent;
    const percent = typeof raw === "number" && Number.isFinite(raw) ? Math.min(100, Math.max(0, raw)) : 0;
    return { kind: "bar", percent, text: `${percent.toFixed(0)}%` };
  }
  if (job.status === "completed") return { kind: "done", text: "100%" };
  if (job.error !== null && job.error !== "") {
    return { kind: "error", text: readableError(job.error).summary.slice(0, ERROR_CELL_LENGTH), full: job.error };
  }
  return { kind: "none", text: "—" };
}

/**
 * A copy, newest first by creation time; the back end's own order breaks ties. The back end lists them in that order
 * already, so a list found in order is copied without sorting (the history sorts on every opening and every change).
 */
export function newestFirst(jobs: readonly Job[]): Job[] {
  const times = jobs.map((job) => timeOf(job.createdAt) ?? 0);
  if (times.every((t, i) => i === 0 || t <= times[i - 1]!)) return jobs.slice();
  return jobs
    .map((job, i) => ({ job, i, t: times[i]! }))
    .sort((a, b) => b.t - a.t || a.i - b.i)
    .map((e) => e.job);
}

export const historyFooter = (count: number) => `${count} jobs · drag a video into the queue to add more.`;

export const removeFailedNotice = (message: string): ToastInput => ({
  variant: "error",
  title: "Couldn't remove the job from the history",
  description: message,
  durationMs: FAILURE_NOTICE_MS,
});
