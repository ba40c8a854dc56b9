// Look-ups over the jobs list that only change when the list itself is replaced
// (a refresh), not when one job's progress or status moves.
import type { Job } from "./types";

export interface JobIndex {
  /** Job id → position in the list. */
  byId: Map<string, number>;
  /**
   * Video id → position of that video's latest job: the greatest `createdAt`; of
   * two equally recent jobs the one listed first (the back end lists newest first).
   */
  latestByVideo: Map<string, number>;
}

export function indexJobs(jobs: readonly Pick<Job, "id" | "videoId" | "createdAt">[]): JobIndex {
  const byId = new Map<string, number>();
  const latestByVideo = new Map<string, number>();
  const times = new Map<string, number>();
  jobs.forEach((job, i) => {
    byId.set(job.id, i);
    const parsed = Date.parse(job.createdAt);
    const t = Number.isNaN(parsed) ? -Infinity : parsed;
    const best = times.get(job.videoId);
    if (best === undefined || t > best) {
      latestByVideo.set(job.videoId, i);
      times.set(job.videoId, t);
    }
  });
  return { byId, latestByVideo };
}
