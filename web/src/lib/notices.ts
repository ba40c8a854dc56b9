// The wording rules every notice shares: how a file is named in one, how a list of files is kept to a few
// lines, and how files that could not be used are reported.
import { readableError } from "./errors";
import { fileNameOf } from "./outputPaths";
import { truncateMiddle } from "./utils";
import type { ToastInput } from "../stores/toastStore";

/**
 * The longest file name a notice shows whole. A notice's text column holds about this many characters on one
 * line, so a name shortened here is never cut or broken a second time by the layout.
 */
export const NOTICE_NAME_MAX = 36;
/** How many files a notice lists before it folds the rest into "and N more". */
export const NOTICE_LIST_MAX = 3;

/** A file as a notice names it: its last path component, shortened in the middle with the extension kept. */
export function noticeName(path: string): string {
  return truncateMiddle(fileNameOf(path), NOTICE_NAME_MAX);
}

/** The first few items as they are, then "and N more" for the rest. */
export function foldList(items: readonly string[], max = NOTICE_LIST_MAX): string[] {
  if (items.length <= max) return [...items];
  return [...items.slice(0, max), `and ${items.length - max} more`];
}

/** "1 file", "3 files"; "1 video", "2 videos". */
export function countOf(n: number, noun: string): string {
  return `${n} ${noun}${n === 1 ? "" : "s"}`;
}

export interface FileFailure {
  path: string;
  message: string;
}

/**
 * Why one file could not be used, on one line: the cause in words (the first line of it), without the file's
 * path (the line names the file already; where the cause needs it, the short name stands in).
 */
export function failureReason({ path, message }: FileFailure): string {
  const summary = readableError(message).summary;
  const line = summary.split("\n").find((l) => l.trim() !== "") ?? summary;
  if (path === "") return line;
  return line.split(`${path}: `).join("").split(path).join(noticeName(path));
}

/** One line per file that could not be used ("name: why"), folded after a few. */
export function failureLines(failures: readonly FileFailure[]): string {
  return foldList(failures.map((f) => `${noticeName(f.path)}: ${failureReason(f)}`)).join("\n");
}

/** The names of the files, joined on one line and folded after a few. */
export function nameList(paths: readonly string[]): string {
  const names = paths.map(noticeName);
  if (names.length <= NOTICE_LIST_MAX) return names.join(", ");
  return `${names.slice(0, NOTICE_LIST_MAX).join(", ")} and ${names.length - NOTICE_LIST_MAX} more`;
}

export const FAILURE_NOTICE_MS = 15000;

/** A failure in a notice: its cause in words, and the whole message behind "Details" when it says more. */
export function failureText(message: string): Pick<ToastInput, "description" | "details"> {
  const { summary, details } = readableError(message);
  return details === null ? { description: summary } : { description: summary, details };
}

/** The notice for an action on an output file that failed: "Couldn't open clip_converted.mp4" and the reason. */
export function outputFailureNotice(action: string, path: string, message: string): ToastInput {
  return {
    variant: "error",
    title: `Couldn't ${action} ${noticeName(path)}`,
    ...failureText(message),
    durationMs: FAILURE_NOTICE_MS,
  };
}
