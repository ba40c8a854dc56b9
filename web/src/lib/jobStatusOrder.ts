// How far one run of a job has got. Within a run a job only moves forward through these steps; only a requeue
// starts it again from the first.
import type { JobStatus } from "./types";

const STEP: Record<JobStatus, number> = {
  queued: 0,
  generating_preview: 1,
  awaiting_approval: 2,
  approved: 3,
  running: 4,
  completed: 5,
  failed: 5,
  cancelled: 5,
};

/**
 * What a job read from the list shows when an event about it came before the page held it: the status further on
 * in the run. The queue announces a start as it dispatches the job, before the row says so, so a list read the
 * event caused can still carry the status before it.
 */
export function furtherStatus(listed: JobStatus, told: JobStatus): JobStatus {
  return STEP[told] > STEP[listed] ? told : listed;
}
