// The library's two bulk actions. Files go one after another in the order they were selected; a file that
// fails is kept with its reason for the notice (and written to the console) and the rest carry on.
import { addVideo } from "../../lib/api";
import { toAppError } from "../../lib/errors";
import type { FileFailure } from "../../lib/notices";
import type { EncodingPreset, Video } from "../../lib/types";
import { createPlannedJobs } from "../../stores/jobsStore";

export interface BulkResult {
  done: number;
  failures: FileFailure[];
}

export async function addPathsToQueue(paths: readonly string[]): Promise<BulkResult> {
  const result: BulkResult = { done: 0, failures: [] };
  for (const path of paths) {
    try {
      await addVideo(path);
      result.done += 1;
    } catch (e) {
      console.error(`addVideo failed for ${path}`, e);
      result.failures.push({ path, message: toAppError(e).message });
    }
  }
  return result;
}

/** What a bulk send needs from the destination catalogue for one destination. */
export interface DestinationPlan {
  /** The destination's preset for this video (the library always letterboxes). */
  presetFor(video: Video): EncodingPreset;
  /** The output path for this video under the default output folder. */
  outputPathFor(video: Video, defaultOutputFolder: string | null): string;
}

// Each file is added as a new video, also one already in the queue, and its job is created but not approved:
// the queue's next poll takes it. The caller reads the lists once the whole selection is through.
export async function sendPathsTo(paths: readonly string[], plan: DestinationPlan, defaultOutputFolder: string | null): Promise<BulkResult> {
  const result: BulkResult = { done: 0, failures: [] };
  for (const path of paths) {
    try {
      const video = await addVideo(path);
      const outputPath = plan.outputPathFor(video, defaultOutputFolder);
      const [outcome] = await createPlannedJobs([{ videoId: video.id, preset: plan.presetFor(video), outputPath, approve: false }]);
      if (outcome !== undefined && outcome.error !== null) throw outcome.error;
      result.done += 1;
    } catch (e) {
      console.error(`send to destination failed for ${path}`, e);
      result.failures.push({ path, message: toAppError(e).message });
    }
  }
  return result;
}
