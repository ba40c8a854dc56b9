import { open } from "../../shell";
import { showToast } from "../../stores/toastStore";
import { useVideosStore } from "../../stores/videosStore";
import { addFailureNotice } from "./addRules";
import { videoFileExtensions } from "./queueRules";

/** Adds dropped or picked files to the queue; the files it could not add are named in one notice. */
export async function addFiles(paths: string[]): Promise<void> {
  const notice = addFailureNotice(await useVideosStore.getState().addVideos(paths));
  if (notice !== null) showToast(notice);
}

/** The drop zone's "Browse files": pick one or more videos and add them. Shared with Ctrl+N / Ctrl+O. */
export async function browseForVideos(): Promise<void> {
  let picked: string[] | null;
  try {
    picked = await open({ multiple: true, filters: [{ name: "Video", extensions: [...videoFileExtensions] }] });
  } catch {
    return; // a dialog that fails to open is treated like a cancelled one
  }
  if (picked === null || picked.length === 0) return;
  await addFiles(picked);
}
