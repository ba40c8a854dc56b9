// What the library shows and says, as pure functions of the scan, the search text and the bulk results.
import { formatBytes, formatDuration } from "../../lib/format";
import type { LibraryEntry } from "../../lib/types";
import type { ToastInput } from "../../stores/toastStore";

/** Entries whose file name contains the search (trimmed, either case); all of them, in scan order, when empty. */
export function visibleEntries(entries: readonly LibraryEntry[], search: string): readonly LibraryEntry[] {
  const needle = search.trim().toLowerCase();
  if (needle === "") return entries;
  return entries.filter((e) => e.filename.toLowerCase().includes(needle));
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

/** The notice after "Add to queue": a success also when nothing could be added, with the count. */
export function addedNotice(added: number, goToQueue: () => void): ToastInput {
  return {
    variant: "success",
    title: `Added ${added} video${added === 1 ? "" : "s"} to queue`,
    actionLabel: "Go to queue",
    onAction: goToQueue,
  };
}

/** The notice after a bulk send: counts of queued and failed files. */
export function sentNotice(queued: number, failed: number, goToQueue: () => void): ToastInput {
  if (queued === 0) {
    return { variant: "error", title: "Could not queue conversions", description: `${failed} files failed`, durationMs: 15000 };
  }
  const notice: ToastInput = {
    variant: failed > 0 ? "info" : "success",
    title: `Queued ${queued} conversion${queued === 1 ? "" : "s"}`,
    actionLabel: "Go to queue",
    onAction: goToQueue,
  };
  if (failed > 0) notice.description = `${failed} failed`;
  return notice;
}
