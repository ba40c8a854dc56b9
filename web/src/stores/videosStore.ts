import { create } from "zustand";
import { addVideosTogether, listVideos, removeVideo, setVideoSkipPreview, setVideoTrim } from "../lib/api";
import { toAppError } from "../lib/errors";
import type { FileFailure } from "../lib/notices";
import type { TrimRange, Video } from "../lib/types";
import { useJobsStore } from "./jobsStore";

export type SelectMode = "replace" | "toggle" | "range";

interface VideosState {
  /** Oldest first, as the back end lists them. */
  videos: Video[];
  /** Video ids in the order they were selected; the last one anchors a range. */
  selectedIds: Set<string>;
  /** The paths the last `addVideos` could not add, each with the reason. */
  lastAddFailures: FileFailure[];
  /** Paths handed to `addVideos` whose rows are not listed yet. */
  adding: number;
  refresh(): Promise<void>;
  /** Adds the paths in order and answers those that could not be added. */
  addVideos(paths: string[]): Promise<FileFailure[]>;
  removeVideo(id: string): Promise<void>;
  selectVideo(id: string, mode: SelectMode): void;
  clearSelection(): void;
  setTrim(id: string, trim: TrimRange | null): Promise<void>;
  setSkipPreview(id: string, flag: boolean): Promise<void>;
  /** A thumbnail the back end has just recorded (its "video-thumbnail" event). */
  thumbnailReady(id: string, path: string): void;
}

/**
 * The selection after a click. A range runs, in list order, from the most recently
 * selected video to the clicked one and adds to what is already selected.
 */
export function nextSelection(videos: readonly Pick<Video, "id">[], selected: Set<string>, id: string, mode: SelectMode): Set<string> {
  if (mode === "replace") return new Set([id]);
  if (mode === "toggle") {
    const next = new Set(selected);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    return next;
  }
  if (selected.size === 0) return new Set([id]);
  const anchor = [...selected][selected.size - 1];
  const from = videos.findIndex((v) => v.id === anchor);
  const to = videos.findIndex((v) => v.id === id);
  if (from === -1 || to === -1) return selected;
  const next = new Set(selected);
  const [lo, hi] = from <= to ? [from, to] : [to, from];
  for (const video of videos.slice(lo, hi + 1)) next.add(video.id);
  return next;
}

// Thumbnails are made in the background after a video is added and announced by an event once recorded, usually
// a moment after the list refresh that shows the video. A list read before the event can arrive after it, so the
// announced paths are kept and laid over every list (a video's thumbnail, once made, never changes).
const announcedThumbnails = new Map<string, string>();

function withAnnouncedThumbnails(videos: Video[]): Video[] {
  if (announcedThumbnails.size === 0) return videos;
  return videos.map((v) => {
    const path = v.thumbnailPath === null ? announcedThumbnails.get(v.id) : undefined;
    return path === undefined ? v : { ...v, thumbnailPath: path };
  });
}

/** Paths handed to the back end per call when adding. */
export const ADD_CALL_PATHS = 32;

export const useVideosStore = create<VideosState>()((set, get) => ({
  videos: [],
  selectedIds: new Set(),
  lastAddFailures: [],
  adding: 0,
  async refresh() {
    try {
      set({ videos: withAnnouncedThumbnails(await listVideos()) });
    } catch {
      // keep the previous list
    }
  },
  async addVideos(paths) {
    const failures: FileFailure[] = [];
    // Probing takes a while per file and the rows appear only with the list refresh at the end, so the count
    // of what is on its way is shown meanwhile.
    set((s) => ({ adding: s.adding + paths.length }));
    try {
      // The back end probes the paths of a call side by side and stores them in order; a few dozen per call keep
      // each call short, so that other work waiting for the media tools gets its turn between them.
      for (let start = 0; start < paths.length; start += ADD_CALL_PATHS) {
        const some = paths.slice(start, start + ADD_CALL_PATHS);
        try {
          for (const added of await addVideosTogether(some)) {
            if ("error" in added) failures.push({ path: added.path, message: toAppError(added.error).message });
          }
        } catch (e) {
          const message = toAppError(e).message;
          for (const path of some) failures.push({ path, message });
        }
      }
      await get().refresh();
    } finally {
      set((s) => ({ adding: Math.max(0, s.adding - paths.length) }));
    }
    set({ lastAddFailures: failures });
    return failures;
  },
  async removeVideo(id) {
    await removeVideo(id);
    const selectedIds = new Set(get().selectedIds);
    if (selectedIds.delete(id)) set({ selectedIds });
    await Promise.all([get().refresh(), useJobsStore.getState().forgetVideo(id)]);
  },
  selectVideo(id, mode) {
    const { videos, selectedIds } = get();
    const next = nextSelection(videos, selectedIds, id, mode);
    if (next !== selectedIds) set({ selectedIds: next });
  },
  clearSelection() {
    set({ selectedIds: new Set() });
  },
  async setTrim(id, trim) {
    await setVideoTrim(id, trim);
    await get().refresh();
  },
  async setSkipPreview(id, flag) {
    set({ videos: get().videos.map((v) => (v.id === id ? { ...v, skipPreview: flag } : v)) });
    try {
      await setVideoSkipPreview(id, flag);
    } catch (e) {
      await get().refresh();
      throw e;
    }
  },
  thumbnailReady(id, path) {
    announcedThumbnails.set(id, path);
    const { videos } = get();
    const i = videos.findIndex((v) => v.id === id);
    const video = videos[i];
    if (video === undefined || video.thumbnailPath === path) return;
    const next = videos.slice();
    next[i] = { ...video, thumbnailPath: path };
    set({ videos: next });
  },
}));
