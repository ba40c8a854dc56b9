// The texts and numbers of the update section, kept apart from the view so a table test covers them.
import type { ToastInput } from "../../stores/toastStore";
import type { InstallProgress } from "../../lib/updater";

export const NOTES_PREVIEW_LENGTH = 280;
const UPDATE_NOTICE_MS = 12000;
const FAILURE_NOTICE_MS = 15000;

/** Release notes as the section shows them: the first 280 characters, "…" only when more were cut. */
export function notesPreview(body: string): string {
  return body.length > NOTES_PREVIEW_LENGTH ? `${body.slice(0, NOTES_PREVIEW_LENGTH)}…` : body;
}

/** Whole percent of the download; 0 while the server has not said how long the package is. */
export function downloadPercent({ downloaded, contentLength }: InstallProgress): number {
  if (contentLength === null || !(contentLength > 0)) return 0;
  return Math.round((downloaded * 100) / contentLength);
}

export const upToDateNotice = (version: string): ToastInput => ({
  variant: "info",
  title: "Reelmint is up to date.",
  description: `Running v${version}.`,
  durationMs: UPDATE_NOTICE_MS,
});

// A check that could not reach or trust the feed has not found "nothing": the user must not read it as
// "up to date".
export const checkFailedNotice = (reason: string): ToastInput => ({
  variant: "error",
  title: "Couldn't check for updates.",
  description: reason,
  durationMs: FAILURE_NOTICE_MS,
});

export const installedNotice: ToastInput = {
  variant: "success",
  title: "Update installed. Restarting…",
  durationMs: UPDATE_NOTICE_MS,
};

export const installFailedNotice = (reason: string): ToastInput => ({
  variant: "error",
  title: "Update failed.",
  description: reason,
  durationMs: FAILURE_NOTICE_MS,
});
