import { create } from "zustand";
import { approvePreview, cancelJob, createJob, deleteJob, getJob, listJobs, requeueJob } from "../lib/api";
import { toAppError, type AppError } from "../lib/errors";
import { indexJobs, type JobIndex } from "../lib/jobIndex";
import { furtherStatus } from "../lib/jobStatusOrder";
import { interruptedJobs, isInterrupted, moveStatus, tallyStatuses, type StatusTally } from "../lib/jobTally";
import type { EncodingPreset, Job, JobProgress, JobStatus } from "../lib/types";

/** One job to create: the video, the settings it is converted with and where its output goes. */
export interface JobPlan {
  videoId: string;
  preset: EncodingPreset;
  outputPath: string;
  /** Approved at once, so it starts without waiting for a preview. */
  approve: boolean;
}

/** What became of one plan: its job, or why it is not queued (a job whose approval failed is still created). */
export type PlanOutcome = { job: Job; error: null } | { job: Job | null; error: AppError };

export interface JobsState {
  /** Newest first, as the back end lists them. */
  jobs: Job[];
  /** Positions in `jobs`, rebuilt only when the list is replaced, so a progress event costs no scan. */
  index: JobIndex;
  /** Jobs per status, moved with each status event rather than counted again. */
  tally: StatusTally;
  /** Failed jobs of an interrupted run, in list order; the same array until one of them changes. */
  interrupted: Job[];
  refresh(): Promise<void>;
  /** createPlannedJobs, then the list read once: the one way a view starts conversions. */
  queueJobs(plans: readonly JobPlan[]): Promise<PlanOutcome[]>;
  /** Takes a whole new list (what refresh does with the back end's answer). */
  replaceJobs(jobs: Job[]): void;
  updateProgress(id: string, progress: JobProgress): void;
  updateStatus(id: string, status: JobStatus): void;
  cancel(id: string): Promise<void>;
  requeue(id: string): Promise<void>;
  remove(id: string): Promise<void>;
  /** Drops the jobs of a removed video (the back end removed them with it), then reads the list again. */
  forgetVideo(videoId: string): Promise<void>;
}

/**
 * Creates the planned jobs one after another, in order, approving those that ask for it; a plan that fails is
 * answered with its reason and the rest go on. The list is not read again: that is queueJobs, which views use;
 * this alone is for a caller that reads the list itself once a larger piece of work is over.
 */
export async function createPlannedJobs(plans: readonly JobPlan[]): Promise<PlanOutcome[]> {
  const outcomes: PlanOutcome[] = [];
  for (const plan of plans) {
    let job: Job | null = null;
    try {
      job = await createJob(plan.videoId, plan.preset, plan.outputPath);
      if (plan.approve) await approvePreview(job.id);
      outcomes.push({ job, error: null });
    } catch (e) {
      console.error(`queueing the job for ${plan.outputPath} failed:`, e);
      outcomes.push({ job, error: toAppError(e) });
    }
  }
  return outcomes;
}

// Where a job sits in the list; the index is checked, so a list set without it still works.
function positionOf(state: { jobs: Job[]; index: JobIndex }, id: string): number {
  const i = state.index.byId.get(id);
  if (i !== undefined && state.jobs[i]?.id === id) return i;
  return state.jobs.findIndex((j) => j.id === id);
}

type Derived = Pick<JobsState, "jobs" | "index" | "tally" | "interrupted">;

function derive(jobs: Job[]): Derived {
  return { jobs, index: indexJobs(jobs), tally: tallyStatuses(jobs), interrupted: interruptedJobs(jobs) };
}

// Replaces one job by a changed copy, keeping every other job object as it was so that
// rows showing other jobs see no change and do not re-render. The figures over the
// whole list move by this one job; the interrupted list is only rebuilt when this job
// is or was part of it.
function changeJob(state: Derived, position: number, change: (job: Job) => Job): Partial<Derived> {
  const before = state.jobs[position];
  if (before === undefined) return {};
  const after = change(before);
  const jobs = state.jobs.slice();
  jobs[position] = after;
  const tally = moveStatus(state.tally, before.status, after.status);
  const interrupted = isInterrupted(before) || isInterrupted(after) ? interruptedJobs(jobs) : state.interrupted;
  return { jobs, tally, interrupted };
}

// Status events seen so far. A list read before a status event can arrive after it and would put the old status
// back (a requeued job then showed "queued" for its whole run); such an answer is taken, then read again, since a
// read that starts after the event sees what the event told.
let statusEvents = 0;

// The last status events told of each job in its current run. The queue announces a start as it dispatches the job,
// before the row says so, so a list read after the event (one it caused for a job the page did not hold yet, or one
// that follows a requeue the job was started from) can still carry the status before it: the status further on in
// the run stays. A requeue starts a new run, so it forgets what was told of the old one before it is asked for.
const toldInRun = new Map<string, JobStatus>();

function withToldStatuses(jobs: Job[]): Job[] {
  if (toldInRun.size === 0) return jobs;
  return jobs.map((job) => {
    const told = toldInRun.get(job.id);
    if (told === undefined) return job;
    const status = furtherStatus(job.status, told);
    return status === job.status ? job : { ...job, status };
  });
}

// A status event tells the status only; the row it moved also has what the views show beside it (the start time
// of a job that began, the finish time and error text a cancel stored). It is read, and laid under what the events
// told: the row may be older than a later event, never newer than the status it was read for.
async function readRowBehindEvent(id: string): Promise<void> {
  let row: Job | null;
  try {
    row = await getJob(id);
  } catch {
    return; // gone, or not readable now: the next list read brings what there is
  }
  const state = useJobsStore.getState();
  const position = positionOf(state, id);
  if (position === -1 || row?.id !== id) return;
  useJobsStore.setState(changeJob(state, position, (held) => ({ ...row, status: furtherStatus(row.status, held.status), progress: held.progress })));
}

export const useJobsStore = create<JobsState>()((set, get) => ({
  ...derive([]),
  async refresh() {
    for (let attempt = 0; attempt < 3; attempt++) {
      const seen = statusEvents;
      try {
        get().replaceJobs(withToldStatuses(await listJobs()));
      } catch {
        return; // keep the previous list
      }
      if (statusEvents === seen) return;
    }
  },
  async queueJobs(plans) {
    const outcomes = await createPlannedJobs(plans);
    await get().refresh();
    return outcomes;
  },
  replaceJobs(jobs) {
    set(derive(jobs));
  },
  updateProgress(id, progress) {
    const position = positionOf(get(), id);
    if (position === -1) {
      void get().refresh();
      return;
    }
    set(changeJob(get(), position, (job) => ({ ...job, progress })));
  },
  updateStatus(id, status) {
    statusEvents++;
    toldInRun.set(id, status);
    const position = positionOf(get(), id);
    if (position === -1) {
      void get().refresh();
      return;
    }
    set(changeJob(get(), position, (job) => ({ ...job, status })));
    void readRowBehindEvent(id);
  },
  async cancel(id) {
    await cancelJob(id);
    await get().refresh();
  },
  async requeue(id) {
    toldInRun.delete(id);
    await requeueJob(id);
    await get().refresh();
  },
  async remove(id) {
    await deleteJob(id);
    toldInRun.delete(id);
    await get().refresh();
  },
  async forgetVideo(videoId) {
    // At once, so the counts over the list (running, completed) never count jobs that are gone.
    const jobs = get().jobs;
    if (jobs.some((j) => j.videoId === videoId)) set(derive(jobs.filter((j) => j.videoId !== videoId)));
    await get().refresh();
  },
}));

/** A video's latest job, read through the index so a row can subscribe to just that job. */
export function selectLatestJob(state: Pick<JobsState, "jobs" | "index">, videoId: string): Job | null {
  const i = state.index.latestByVideo.get(videoId);
  const job = i === undefined ? undefined : state.jobs[i];
  return job !== undefined && job.videoId === videoId ? job : null;
}
