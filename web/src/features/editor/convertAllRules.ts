// When "Convert All" can act and what it reports: it converts only the videos that have a configuration from
// the editor, which lives in the page's memory and is gone after a restart.
import { countOf, failureLines, nameList, type FileFailure } from "../../lib/notices";
import type { ToastInput } from "../../stores/toastStore";

export const CONVERT_ALL_TOOLTIP = "Convert every video in the queue using its current configuration";
export const NOTHING_CONFIGURED_TOOLTIP = "No video has settings yet: select a video and choose how to convert it first";
const CONVERT_ALL_NOTICE_MS = 15000;

export interface ConvertAllState {
  enabled: boolean;
  tooltip: string;
}

/** Enabled while at least one listed video has a configuration; the tooltip says why when it is not. */
export function convertAllState(videoIds: readonly string[], configured: (videoId: string) => boolean): ConvertAllState {
  if (videoIds.length === 0) return { enabled: false, tooltip: CONVERT_ALL_TOOLTIP };
  if (!videoIds.some(configured)) return { enabled: false, tooltip: NOTHING_CONFIGURED_TOOLTIP };
  return { enabled: true, tooltip: CONVERT_ALL_TOOLTIP };
}

export interface ConvertAllOutcome {
  /** Jobs created and approved. */
  started: number;
  /** Source paths of the videos left out because they have no configuration. */
  skipped: string[];
  /** Videos whose job could not be created or approved. */
  failures: FileFailure[];
}

/**
 * What a run of Convert All says: nothing when every video was converted (their rows show it), otherwise one
 * notice naming the videos that were left out or failed.
 */
export function convertAllNotice({ started, skipped, failures }: ConvertAllOutcome): ToastInput | null {
  if (skipped.length === 0 && failures.length === 0) return null;
  const lines: string[] = [];
  if (skipped.length > 0) lines.push(`No settings chosen yet: ${nameList(skipped)}`);
  if (failures.length > 0) lines.push(failureLines(failures));
  return {
    variant: started === 0 && failures.length > 0 ? "error" : "info",
    title: started === 0 ? "Nothing converted" : `Started ${countOf(started, "conversion")}`,
    description: lines.join("\n"),
    durationMs: CONVERT_ALL_NOTICE_MS,
  };
}
