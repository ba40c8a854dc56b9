// What the library shows and says, as pure functions of the scan, the search text and the bulk results.
import { formatBytes, formatDuration } from "../../lib/format";
import { countOf, failureLines, type FileFailure } from "../../lib/notices";
import type { LibraryEntry } from "../../lib/types";
import type { ToastInput } from "../../stores/toastStore";

/** Entries whose file name contains the search (trimmed, either case); all of them, in scan order, when empty. */
export function visibleEntries(entries: readonly LibraryEntry[], search: string): readonly LibraryEntry[] {
  const needle = search.trim().toLowerCase();
  if (needle === "") return entries;
  return entries.filter((e) => e.filename.toLowerCase().includes(needle));
}

/** Cards per row at a window width, as the grid always had them: 2, then 3 from 640 pixels, 4 from 1024, 5 from 1536. */
export function gridColumns(windowWidth: number): number {
  if (windowWidth >= 1536) return 5;
  if (windowWidth >= 1024) return 4;
  if (windowWidth >= 640) return 3;
  return 2;
}

/** The height of a row of cards not drawn yet: a 16:9 picture over the card's two lines of text. */
export function cardRowEstimate(gridWidth: number, columns: number, gap: number, textHeight: number): number {
  const cardWidth = Math.max(0, (gridWidth - (columns - 1) * gap) / columns);
  return (cardWidth * 9) / 16 + textHeight;
}

/** The empty-grid text: nothing scanned, or nothing matching the search as the user typed it. */
export function emptyText(scannedCount: number, search: string): string {
  return scannedCount === 0 ? "No videos in this folder." : `No videos match "${search}".`;
}

/** "1920×1080 · 1m 5s · 12.3 MB"; null when the file could not be probed (the card says "unreadable"). */
export function cardInfo(entry: LibraryEntry): string | null {
  const m = entry.metadata;
  if (m === null) return null;
  return `${m.width}×${m.height} · ${formatDuration(m.durationSeconds)} · ${formatBytes(entry.sizeBytes)}`;
}

const FAILED_NOTICE_MS = 15000;

/**
 * The notice after "Add to queue": how many were added, and each file that was not with its reason. A success
 * when nothing failed; an error when nothing could be added.
 */
export function addedNotice(added: number, failures: readonly FileFailure[], goToQueue: () => void): ToastInput {
  const notice: ToastInput = {
    variant: failures.length === 0 ? "success" : added === 0 ? "error" : "info",
    title: `Added ${countOf(added, "video")} to queue`,
    actionLabel: "Go to queue",
    onAction: goToQueue,
  };
  if (failures.length > 0) {
    notice.description = `Not added:\n${failureLines(failures)}`;
    notice.durationMs = FAILED_NOTICE_MS;
  }
  return notice;
}

/** The notice after a bulk send: how many were queued, and each file that was not with its reason. */
export function sentNotice(queued: number, failures: readonly FileFailure[], goToQueue: () => void): ToastInput {
  if (queued === 0) {
    return {
      variant: "error",
      title: "Could not queue conversions",
      description: `${countOf(failures.length, "file")} failed:\n${failureLines(failures)}`,
      durationMs: FAILED_NOTICE_MS,
    };
  }
  const notice: ToastInput = {
    variant: failures.length > 0 ? "info" : "success",
    title: `Queued ${countOf(queued, "conversion")}`,
    actionLabel: "Go to queue",
    onAction: goToQueue,
  };
  if (failures.length > 0) {
    notice.description = `${failures.length} failed:\n${failureLines(failures)}`;
    notice.durationMs = FAILED_NOTICE_MS;
  }
  return notice;
}
