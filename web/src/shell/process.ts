// Loaded on demand, after an update has been installed.
import { invoke } from "./ipc";

/** Restarts the program; the page goes away with the old process. */
export async function relaunch(): Promise<void> {
  await invoke<null>("shell|relaunch", {});
}
