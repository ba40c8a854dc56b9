import { open } from "../../shell";
import { useVideosStore } from "../../stores/videosStore";
import { videoFileExtensions } from "./queueRules";

/** The drop zone's "Browse files": pick one or more videos and add them. Shared with Ctrl+N / Ctrl+O. */
export async function browseForVideos(): Promise<void> {
  let picked: string[] | null;
  try {
    picked = await open({ multiple: true, filters: [{ name: "Video", extensions: [...videoFileExtensions] }] });
  } catch {
    return; // a dialog that fails to open is treated like a cancelled one
  }
  if (picked === null || picked.length === 0) return;
  await useVideosStore.getState().addVideos(picked);
}
