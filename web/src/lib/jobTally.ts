// Figures over the whole jobs list that the frame and the queue show (status counts,
// interrupted jobs). The jobs store keeps them beside the list and moves them one job
// at a time, so a progress or status event costs no pass over a long history.
import type { Job, JobStatus } from "./types";

/** How many jobs are in each status. */
export type StatusTally = Readonly<Record<JobStatus, number>>;

const NONE: StatusTally = {
  queued: 0,
  generating_preview: 0,
  awaiting_approval: 0,
  approved: 0,
  running: 0,
  completed: 0,
  failed: 0,
  cancelled: 0,
};

export function tallyStatuses(jobs: readonly Pick<Job, "status">[]): StatusTally {
  const tally: Record<string, number> = { ...NONE };
  for (const { status } of jobs) tally[status] = (tally[status] ?? 0) + 1;
  return tally as StatusTally;
}

/** The tally after one job went from one status to another; the same object when nothing moved. */
export function moveStatus(tally: StatusTally, from: JobStatus, to: JobStatus): StatusTally {
  if (from === to) return tally;
  const next: Record<string, number> = { ...tally };
  next[from] = (next[from] ?? 0) - 1;
  next[to] = (next[to] ?? 0) + 1;
  return next as StatusTally;
}

const INTERRUPTED = "interrupted by app restart";

/** Restart recovery marks a job failed with this line when the program went away while it ran. */
export function isInterrupted(job: Pick<Job, "status" | "error">): boolean {
  return job.status === "failed" && (job.error ?? "").toLowerCase().includes(INTERRUPTED);
}

/** The interrupted jobs, in list order. */
export function interruptedJobs<J extends Pick<Job, "status" | "error">>(jobs: readonly J[]): J[] {
  return jobs.filter(isInterrupted);
}

// An RFC 3339 instant in milliseconds; the back end writes up to nine fraction digits, more than a date parser
// promises to read. NaN when it is not one.
function instantMs(text: string): number {
  const m = /^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)(?:\.(\d+))?(Z|z|[+-]\d\d:\d\d)$/.exec(text);
  if (m === null) return Number.NaN;
  const fraction = (m[2] ?? "").slice(0, 3).padEnd(3, "0");
  return Date.parse(`${m[1]}.${fraction}${m[3] === "z" ? "Z" : m[3]}`);
}

/**
 * The interrupted jobs the last shutdown stopped: those stamped after the previous run started (`since`, from
 * the back end). Earlier interruptions stay in the history but are not the last shutdown's. Without `since` (the
 * first run, or no record of it) every interrupted job counts.
 */
export function lastShutdownJobs<J extends Pick<Job, "finishedAt">>(interrupted: readonly J[], since: string | null): J[] {
  if (since === null) return [...interrupted];
  const boundary = instantMs(since);
  if (Number.isNaN(boundary)) return [...interrupted];
  return interrupted.filter((j) => j.finishedAt !== null && instantMs(j.finishedAt) > boundary);
}
