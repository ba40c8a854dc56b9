import { useEffect } from "react";
import { onBackendEvent } from "../lib/api";
import { useVideosStore } from "../stores/videosStore";

/**
 * Subscribes to the videos' events for as long as the calling view is mounted and returns the function that ends
 * it: a thumbnail made in the background reaches its row as soon as it is recorded.
 */
export function subscribeVideoEvents(): () => void {
  let stopped = false;
  let unlisten: (() => void) | null = null;
  void onBackendEvent<{ videoId: unknown; thumbnailPath: unknown }>("video-thumbnail", (p) => {
    if (typeof p.videoId === "string" && typeof p.thumbnailPath === "string") {
      useVideosStore.getState().thumbnailReady(p.videoId, p.thumbnailPath);
    }
  }).then((stop) => {
    if (stopped) stop();
    else unlisten = stop;
  });
  return () => {
    stopped = true;
    unlisten?.();
    unlisten = null;
  };
}

/** Keeps the videos store's thumbnails current from the back end's events. */
export function useVideoEvents(): void {
  useEffect(() => subscribeVideoEvents(), []);
}
