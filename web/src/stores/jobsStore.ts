import { create } from "zustand";
import { cancelJob, deleteJob, listJobs, requeueJob } from "../lib/api";
import { indexJobs, type JobIndex } from "../lib/jobIndex";
import type { Job, JobProgress, JobStatus } from "../lib/types";

export interface JobsState {
  /** Newest first, as the back end lists them. */
  jobs: Job[];
  /** Positions in `jobs`, rebuilt only when the list is replaced, so a progress event costs no scan. */
  index: JobIndex;
  refresh(): Promise<void>;
  /** Takes a whole new list (what refresh does with the back end's answer). */
  replaceJobs(jobs: Job[]): void;
  updateProgress(id: string, progress: JobProgress): void;
  updateStatus(id: string, status: JobStatus): void;
  cancel(id: string): Promise<void>;
  requeue(id: string): Promise<void>;
  remove(id: string): Promise<void>;
}

// Replaces one job by a changed copy, keeping every other job object as it was so
// that rows showing other jobs see no change and do not re-render.
// Where a job sits in the list; the index is checked, so a list set without it still works.
function positionOf(state: { jobs: Job[]; index: JobIndex }, id: string): number {
  const i = state.index.byId.get(id);
  if (i !== undefined && state.jobs[i]?.id === id) return i;
  return state.jobs.findIndex((j) => j.id === id);
}

function replaceJob(jobs: Job[], index: number, change: (job: Job) => Job): Job[] {
  const next = jobs.slice();
  const job = next[index];
  if (job !== undefined) next[index] = change(job);
  return next;
}

export const useJobsStore = create<JobsState>()((set, get) => ({
  jobs: [],
  index: indexJobs([]),
  async refresh() {
    try {
      get().replaceJobs(await listJobs());
    } catch {
      // keep the previous list
    }
  },
  replaceJobs(jobs) {
    set({ jobs, index: indexJobs(jobs) });
  },
  updateProgress(id, progress) {
    const { jobs } = get();
    const index = positionOf(get(), id);
    if (index === -1) {
      void get().refresh();
      return;
    }
    set({ jobs: replaceJob(jobs, index, (job) => ({ ...job, progress })) });
  },
  updateStatus(id, status) {
    const { jobs } = get();
    const index = positionOf(get(), id);
    if (index === -1) {
      void get().refresh();
      return;
    }
    set({ jobs: replaceJob(jobs, index, (job) => ({ ...job, status })) });
  },
  async cancel(id) {
    await cancelJob(id);
    await get().refresh();
  },
  async requeue(id) {
    await requeueJob(id);
    await get().refresh();
  },
  async remove(id) {
    await deleteJob(id);
    await get().refresh();
  },
}));

/** A video's latest job, read through the index so a row can subscribe to just that job. */
export function selectLatestJob(state: Pick<JobsState, "jobs" | "index">, videoId: string): Job | null {
  const i = state.index.latestByVideo.get(videoId);
  const job = i === undefined ? undefined : state.jobs[i];
  return job !== undefined && job.videoId === videoId ? job : null;
}
