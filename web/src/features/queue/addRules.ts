// What the queue says while files are being added and after some could not be.
import { countOf, failureLines, nameList, type FileFailure } from "../../lib/notices";
import type { ToastInput } from "../../stores/toastStore";

export const ADD_FAILURE_NOTICE_MS = 15000;

/** The line shown while a drop or a pick is still being probed: "Adding 4 videos…". */
export function addingLine(pending: number): string {
  return `Adding ${countOf(pending, "video")}…`;
}

/** One notice for one drop or pick: which files were left out and why; none when every file was added. */
export function addFailureNotice(failures: readonly FileFailure[]): ToastInput | null {
  if (failures.length === 0) return null;
  return {
    variant: "error",
    title: `Couldn't add ${countOf(failures.length, "file")}`,
    description: failureLines(failures),
    durationMs: ADD_FAILURE_NOTICE_MS,
  };
}

/**
 * Files dropped while the library is shown: the library lists one folder and takes no drops, so nothing was
 * added; the notice says so and offers to add them to the queue after all.
 */
export function libraryDropNotice(paths: readonly string[], addToQueue: () => unknown): ToastInput {
  return {
    variant: "info",
    title: `${countOf(paths.length, "file")} not added`,
    description: `Files dropped on the Library are not added to the queue: ${nameList(paths)}`,
    actionLabel: "Add to queue",
    onAction: addToQueue,
    durationMs: ADD_FAILURE_NOTICE_MS,
  };
}
