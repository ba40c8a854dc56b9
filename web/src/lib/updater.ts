import { isInsideShell } from "../shell";
import { toAppError } from "./errors";
import type { DownloadEvent } from "../shell/updater";

export interface UpdateInfo {
  version: string;
  date?: string;
  body?: string;
  available: boolean;
}

export interface InstallProgress {
  downloaded: number;
  contentLength: number | null;
}

const NONE: UpdateInfo = { version: "", available: false };

/**
 * Asks for a release newer than the running one. Resolves with `available: false` only when the feed was read
 * and holds nothing newer; an unreachable feed, a bad manifest or a bad signature rejects with the reason, so
 * no caller can mistake a failed check for "up to date".
 */
export async function checkForUpdate(): Promise<UpdateInfo> {
  if (!isInsideShell()) return NONE;
  try {
    const { check } = await import("../shell/updater");
    const update = await check();
    if (update === null) return NONE;
    const info: UpdateInfo = { version: update.version, available: true };
    if (update.date !== null) info.date = update.date;
    if (update.body !== null) info.body = update.body;
    return info;
  } catch (e) {
    console.warn("[updater] check failed:", e);
    throw e instanceof Error ? e : toAppError(e);
  }
}

/** The text a notice shows for a failed check or install. */
export function failureReason(e: unknown): string {
  return e instanceof Error ? e.message : toAppError(e).message;
}

/** Turns the shell's download events into running byte counts for a progress bar. */
export function progressReporter(onProgress: (progress: InstallProgress) => void): (event: DownloadEvent) => void {
  let downloaded = 0;
  let contentLength: number | null = null;
  return (event) => {
    switch (event.event) {
      case "Started":
        contentLength = event.data.contentLength ?? null;
        onProgress({ downloaded: 0, contentLength });
        break;
      case "Progress":
        downloaded += event.data.chunkLength;
        onProgress({ downloaded, contentLength });
        break;
      case "Finished":
        onProgress({ downloaded: contentLength ?? downloaded, contentLength });
        break;
    }
  };
}

/** Downloads and installs the newer release, then restarts the program. */
export async function installUpdate(onProgress: (progress: InstallProgress) => void): Promise<void> {
  if (!isInsideShell()) {
    throw new Error("The updater works only inside the Reelmint desktop application.");
  }
  const [{ check }, { relaunch }] = await Promise.all([import("../shell/updater"), import("../shell/process")]);
  const update = await check();
  if (update === null) throw new Error("No update available.");
  await update.downloadAndInstall(progressReporter(onProgress));
  await relaunch();
}
