// The smart-action dialogs' choices, estimates and output paths. Pure: no React, no stores.
import { buildOutputPath } from "../../lib/outputPaths";
import type { MakeGifParams, Video } from "../../lib/types";

export const extractFormats = ["mp3", "m4a", "wav"] as const;
export const extractBitrateChoices = [96, 128, 160, 192, 256, 320] as const;
export const extractChannels = ["source", "mono", "stereo"] as const;
export const gifWidthChoices = [240, 320, 480, 640, 720] as const;
export const gifFpsChoices = [8, 10, 12, 15, 20, 24] as const;
export const gifQualities = ["standard", "high", "tiny"] as const;
export const speedChoices = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4] as const;
export const SPEED_MIN = 0.25;
export const SPEED_MAX = 4;
export const SPEED_STEP = 0.05;

type VideoFacts = Pick<Video, "metadata" | "trim">;

export const capitalise = (word: string): string => word.charAt(0).toUpperCase() + word.slice(1);

/** The part of the video an action works on: the trim when there is one, else the whole duration. */
export function actionLength(video: VideoFacts): number | null {
  const m = video.metadata;
  if (!m) return null;
  return video.trim ? Math.max(0, video.trim.endSeconds - video.trim.startSeconds) : m.durationSeconds;
}

/**
 * What a GIF size estimate depends on: the video, the part of it the GIF is made of, and the
 * width, frame rate and quality (the output path and looping change nothing). Null without metadata.
 */
export function gifEstimateKey(
  video: Pick<Video, "id" | "metadata" | "trim">,
  width: number,
  fps: number,
  quality: MakeGifParams["quality"],
): string | null {
  if (!video.metadata) return null;
  return JSON.stringify([video.id, video.trim, width, fps, quality]);
}

/** An estimated GIF size: "~" and kilobytes below 1024 KB, else megabytes with one decimal; never below 1 KB. */
export function formatGifEstimate(bytes: number): string {
  const kb = Math.max(1, Math.round(bytes / 1024));
  return kb < 1024 ? `~${kb} KB` : `~${(kb / 1024).toFixed(1)} MB`;
}

export function speedSuffix(multiplier: number): string {
  return multiplier === 1 ? "_speed" : `_${String(multiplier)}x`;
}

/** The slider's value snapped to its 0.05 grid, without binary-fraction noise (1.35, not 1.3500000000000001). */
export function snapSpeed(value: number): number {
  const snapped = Math.round(value / SPEED_STEP) * SPEED_STEP;
  return Math.min(SPEED_MAX, Math.max(SPEED_MIN, Number(snapped.toFixed(2))));
}

export function newDurationText(video: VideoFacts, multiplier: number): string | null {
  const length = actionLength(video);
  if (length === null || !video.metadata) return null;
  return `New duration: ${(length / multiplier).toFixed(1)}s (from ${video.metadata.durationSeconds.toFixed(1)}s)`;
}

export function trimNote(video: VideoFacts): string | null {
  if (!video.trim) return null;
  return `Will use the video's trim range (${video.trim.startSeconds.toFixed(1)}s – ${video.trim.endSeconds.toFixed(1)}s).`;
}

type PathVideo = Pick<Video, "sourcePath" | "filename">;

export const audioOutputPath = (video: PathVideo, format: string, folder: string | null | undefined) => buildOutputPath(video, "", format, folder);
export const gifOutputPath = (video: PathVideo, folder: string | null | undefined) => buildOutputPath(video, "", "gif", folder);
export const speedOutputPath = (video: PathVideo, multiplier: number, folder: string | null | undefined) =>
  buildOutputPath(video, speedSuffix(multiplier), "mp4", folder);
