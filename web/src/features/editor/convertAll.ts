// The queue's "Convert All": one approved job per video that has a manual configuration,
// in list order, without preview or confirmation. A failure is logged and the rest go on.
import { approvePreview, createJob } from "../../lib/api";
import { convertedOutputPath } from "../../lib/outputPaths";
import { useEncodeConfigStore } from "../../stores/encodeConfigStore";
import { useJobsStore } from "../../stores/jobsStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { useVideosStore } from "../../stores/videosStore";

export async function convertAll(): Promise<void> {
  const { videos } = useVideosStore.getState();
  const { configsByVideoId } = useEncodeConfigStore.getState();
  const folder = useSettingsStore.getState().settings.defaultOutputFolder;
  for (const video of videos) {
    const config = configsByVideoId[video.id];
    if (config === undefined) continue;
    try {
      const job = await createJob(video.id, config, convertedOutputPath(video, config, folder));
      await approvePreview(job.id);
    } catch (e) {
      console.error("convert all: failed for", video.filename, e);
    }
  }
  await useJobsStore.getState().refresh();
}
