// Opening, revealing and deleting an output file from a notice or a menu. A failure (the file was moved or
// deleted, no program opens it) is said in a notice, never only in the console.
import { deleteOutputFile, openInDefaultApp, revealInExplorer } from "./api";
import { toAppError } from "./errors";
import { outputFailureNotice } from "./notices";
import { showToast } from "../stores/toastStore";

async function noticing(action: string, path: string, run: () => Promise<unknown>): Promise<boolean> {
  try {
    await run();
    return true;
  } catch (e) {
    console.error(`${action} failed for ${path}`, e);
    showToast(outputFailureNotice(action, path, toAppError(e).message));
    return false;
  }
}

export const openOutput = (path: string) => noticing("open", path, () => openInDefaultApp(path));
export const revealOutput = (path: string) => noticing("reveal", path, () => revealInExplorer(path));
export const deleteOutput = (path: string) => noticing("delete", path, () => deleteOutputFile(path));
