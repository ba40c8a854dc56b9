import { useMemo } from "react";
import { useShallow } from "zustand/react/shallow";
import { useJobsStore } from "../stores/jobsStore";
import { useVideosStore } from "../stores/videosStore";
import { encodeRuns, type EncodeRun } from "../lib/throughput";

/**
 * This machine's measured conversions for the time estimates, current as jobs finish.
 * Only completed jobs are read, and compared one by one, so a running job's progress
 * events do not redraw the views that use them.
 */
export function useEncodeRuns(): EncodeRun[] {
  const completed = useJobsStore(useShallow((s) => s.jobs.filter((j) => j.status === "completed")));
  const videos = useVideosStore((s) => s.videos);
  return useMemo(() => encodeRuns(completed, videos), [completed, videos]);
}
