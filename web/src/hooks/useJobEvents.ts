import { useEffect } from "react";
import { onBackendEvent } from "../lib/api";
import { CompletionBatcher, completionToast, failureToast } from "../lib/completions";
import { openOutput, revealOutput } from "../lib/outputActions";
import type { JobProgress, JobStatus } from "../lib/types";
import { useJobsStore } from "../stores/jobsStore";
import { showToast } from "../stores/toastStore";

type Unlisten = () => void;

/**
 * Subscribes to the queue's events for as long as the calling view is mounted and
 * returns the function that ends it. Separate from the hook so the wiring is
 * testable without rendering.
 */
export function subscribeJobEvents(): Unlisten {
  const jobs = () => useJobsStore.getState();
  const batcher = new CompletionBatcher((paths, notices) => {
    const toast = completionToast(paths, { open: openOutput, reveal: revealOutput }, notices);
    if (toast !== null) showToast(toast);
  });

  let stopped = false;
  let unlisteners: Unlisten[] | null = null;
  void Promise.all([
    onBackendEvent<{ jobId: string; progress: JobProgress }>("job-progress", (p) => {
      jobs().updateProgress(p.jobId, p.progress);
    }),
    onBackendEvent<{ jobId: string; newStatus: JobStatus }>("job-status-change", (p) => {
      jobs().updateStatus(p.jobId, p.newStatus);
    }),
    onBackendEvent<{ outputPath: string; notice?: string }>("job-completed", (p) => {
      void jobs().refresh();
      batcher.add(typeof p.outputPath === "string" ? p.outputPath : "", typeof p.notice === "string" ? p.notice : undefined);
    }),
    onBackendEvent<{ error: unknown }>("job-failed", (p) => {
      void jobs().refresh();
      showToast(failureToast(p.error));
    }),
  ]).then((list) => {
    if (stopped) for (const unlisten of list) unlisten();
    else unlisteners = list;
  });

  return () => {
    stopped = true;
    batcher.cancel();
    if (unlisteners !== null) for (const unlisten of unlisteners) unlisten();
    unlisteners = null;
  };
}

/** Keeps the jobs store current from the queue's events and announces finished and failed jobs. */
export function useJobEvents(): void {
  useEffect(() => subscribeJobEvents(), []);
}
