// The frame's rules as plain functions of the stores' data.
import type { StatusTally } from "../../lib/jobTally";
import type { JobStatus, Theme } from "../../lib/types";

export const isActive = (status: JobStatus) => status === "running" || status === "generating_preview";

/** "1 job running", "3 jobs running". */
export function runningLabel(n: number): string {
  return `${n} job${n === 1 ? "" : "s"} running`;
}

export interface StatusCounts {
  queued: number;
  running: number;
  done: number;
  failed: number;
}

/** The status bar's groups; other statuses (awaiting approval, cancelled) are not shown. */
export function statusCounts(tally: StatusTally): StatusCounts {
  return {
    queued: tally.queued + tally.approved,
    running: activeCount(tally),
    done: tally.completed,
    failed: tally.failed,
  };
}

/** Jobs that are working now: the header's running mark. */
export function activeCount(tally: StatusTally): number {
  return tally.running + tally.generating_preview;
}

export function interruptedLine(n: number): string {
  return `${n} job${n === 1 ? " was" : "s were"} interrupted by the last app shutdown.`;
}

/** The banner's second line, for one job or several. */
export function interruptedDetail(n: number): string {
  return n === 1
    ? "Its output file (if any) was cleaned up. You can requeue it here."
    : "Their output files (if any) were cleaned up. You can requeue them here.";
}

export function isDarkTheme(theme: Theme, systemPrefersDark: boolean): boolean {
  return theme === "dark" || (theme === "system" && systemPrefersDark);
}

/** The header's toggle: from dark to light, from anything else (system included) to dark. */
export function toggledTheme(theme: Theme): Theme {
  return theme === "dark" ? "light" : "dark";
}

export type ShortcutAction = "settings" | "history" | "about" | "browse";

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
}

/** The frame's action for a key press, or null to let it pass. */
export function shortcutFor(press: KeyPress): ShortcutAction | null {
  if (!press.ctrlKey && !press.metaKey) return null;
  switch (press.key) {
    case ",":
      return "settings";
    case "y":
    case "Y":
      return "history";
    case "/":
      return "about";
    case "n":
    case "N":
    case "o":
    case "O":
      return "browse";
    default:
      return null;
  }
}

export interface FocusTarget {
  tagName: string;
  isContentEditable?: boolean;
}

/** While the user types into a field the frame's shortcuts stay out of the way. */
export function isTypingTarget(target: FocusTarget | null | undefined): boolean {
  if (target === null || target === undefined) return false;
  const tag = target.tagName.toUpperCase();
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || target.isContentEditable === true;
}

export const DEFAULT_TOAST_MS = 8000;
/** How long a leaving toast slides out before it is removed. */
export const TOAST_LEAVE_MS = 200;

/** How long a toast stays before it starts leaving; null: until dismissed. */
export function toastLifetime(durationMs: number | null | undefined): number | null {
  if (durationMs === undefined) return DEFAULT_TOAST_MS;
  if (durationMs === null || durationMs === 0) return null;
  return durationMs;
}
