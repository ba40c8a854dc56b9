// The queue's "Convert All": one approved job per video that has a manual configuration, in list order, without
// preview or confirmation. A failure is reported with the others once the run is over; the rest go on.
import { approvePreview, createJob } from "../../lib/api";
import { toAppError } from "../../lib/errors";
import { convertedOutputPath } from "../../lib/outputPaths";
import { useEncodeConfigStore } from "../../stores/encodeConfigStore";
import { useJobsStore } from "../../stores/jobsStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { showToast } from "../../stores/toastStore";
import { useVideosStore } from "../../stores/videosStore";
import { convertAllNotice, type ConvertAllOutcome } from "./convertAllRules";

export async function convertAll(): Promise<void> {
  const { videos } = useVideosStore.getState();
  const { configsByVideoId } = useEncodeConfigStore.getState();
  const folder = useSettingsStore.getState().settings.defaultOutputFolder;
  const outcome: ConvertAllOutcome = { started: 0, skipped: [], failures: [] };
  for (const video of videos) {
    const config = configsByVideoId[video.id];
    if (config === undefined) {
      outcome.skipped.push(video.sourcePath);
      continue;
    }
    try {
      const job = await createJob(video.id, config, convertedOutputPath(video, config, folder));
      await approvePreview(job.id);
      outcome.started += 1;
    } catch (e) {
      console.error("convert all: failed for", video.filename, e);
      outcome.failures.push({ path: video.sourcePath, message: toAppError(e).message });
    }
  }
  await useJobsStore.getState().refresh();
  const notice = convertAllNotice(outcome);
  if (notice !== null) showToast(notice);
}
