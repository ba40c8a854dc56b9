// The queue's "Convert All": one approved job per video that has a manual configuration, in list order, without
// preview or confirmation. A failure is reported with the others once the run is over; the rest go on.
import { convertedOutputPath } from "../../lib/outputPaths";
import { useEncodeConfigStore } from "../../stores/encodeConfigStore";
import { useJobsStore, type JobPlan } from "../../stores/jobsStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { showToast } from "../../stores/toastStore";
import { useVideosStore } from "../../stores/videosStore";
import { convertAllNotice, type ConvertAllOutcome } from "./convertAllRules";

export async function convertAll(): Promise<void> {
  const { videos } = useVideosStore.getState();
  const { configsByVideoId } = useEncodeConfigStore.getState();
  const folder = useSettingsStore.getState().settings.defaultOutputFolder;
  const outcome: ConvertAllOutcome = { started: 0, skipped: [], failures: [] };
  const plans: JobPlan[] = [];
  const sources: string[] = [];
  for (const video of videos) {
    const config = configsByVideoId[video.id];
    if (config === undefined) {
      outcome.skipped.push(video.sourcePath);
      continue;
    }
    plans.push({ videoId: video.id, preset: config, outputPath: convertedOutputPath(video, config, folder), approve: true });
    sources.push(video.sourcePath);
  }
  const outcomes = await useJobsStore.getState().queueJobs(plans);
  outcomes.forEach(({ error }, i) => {
    if (error === null) outcome.started += 1;
    else outcome.failures.push({ path: sources[i] ?? "", message: error.message });
  });
  const notice = convertAllNotice(outcome);
  if (notice !== null) showToast(notice);
}
