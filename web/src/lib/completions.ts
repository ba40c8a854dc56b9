// How finished conversions are announced: completions arriving close together
// share one notice.
import type { ToastInput } from "../stores/toastStore";
import { failureText, nameList, noticeName } from "./notices";
import { fileNameOf, fileStem } from "./outputPaths";

export const COMPLETION_BATCH_MS = 750;
export const COMPLETION_TOAST_MS = 12000;
export const FAILURE_TOAST_MS = 15000;

/** True when the paths are one source's outputs for several destinations ("clip_whatsapp.mp4", "clip_email.mp4"). */
export function isDestinationBatch(paths: readonly string[]): boolean {
  if (paths.length < 2) return false;
  const sources = paths.map((p) => {
    const stem = fileStem(fileNameOf(p));
    const underscore = stem.lastIndexOf("_");
    return underscore > 0 ? stem.slice(0, underscore) : stem;
  });
  return sources.every((s) => s === sources[0]);
}

export interface OutputActions {
  open(path: string): Promise<unknown>;
  reveal(path: string): Promise<unknown>;
}

const ignoringFailure = (run: () => Promise<unknown>) => () => run().catch(() => undefined);

/** A description followed by what the conversions had to say about how they were made, each sentence once. */
function withNotices(description: string, notices: readonly string[]): string {
  const said = [...new Set(notices.filter((n) => n !== ""))];
  if (said.length === 0) return description;
  return `${description.endsWith(".") ? description : `${description}.`} ${said.join(" ")}`;
}

/**
 * The notice for a finished batch; null for an empty one. `notices` are the jobs' own words on how they were
 * made (a forced hardware encoder that fell back to software).
 */
export function completionToast(paths: readonly string[], actions: OutputActions, notices: readonly string[] = []): ToastInput | null {
  const first = paths[0];
  if (first === undefined) return null;
  const open = ignoringFailure(() => actions.open(first));
  const reveal = ignoringFailure(() => actions.reveal(first));
  if (paths.length === 1) {
    return {
      variant: "success",
      title: "Conversion complete",
      description: withNotices(first === "" ? "File saved successfully." : `Saved as ${noticeName(first)}`, notices),
      actionLabel: "Open",
      onAction: open,
      secondaryActionLabel: "Reveal",
      onSecondaryAction: reveal,
      durationMs: COMPLETION_TOAST_MS,
    };
  }
  const n = paths.length;
  return {
    variant: "success",
    title: isDestinationBatch(paths) ? `Converted to ${n} destinations` : `Converted ${n} files`,
    description: withNotices(nameList(paths), notices),
    actionLabel: "Open first",
    onAction: open,
    secondaryActionLabel: "Reveal first",
    onSecondaryAction: reveal,
    durationMs: COMPLETION_TOAST_MS,
  };
}

/** A failed conversion: its cause in words, and the stored error whole behind "Details". */
export function failureToast(error: unknown): ToastInput {
  const text = typeof error === "string" ? error : "";
  return {
    variant: "error",
    title: "Conversion failed",
    ...(text === "" ? { description: "ffmpeg returned a non-zero exit code." } : failureText(text)),
    durationMs: FAILURE_TOAST_MS,
  };
}

/**
 * Gathers completed outputs: the first one starts a 750 ms window, later ones
 * join it without extending it, and the window's end hands over the batch.
 */
export class CompletionBatcher {
  private pending: string[] = [];
  private notices: string[] = [];
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly flush: (paths: string[], notices: string[]) => void) {}

  add(path: string, notice?: string): void {
    this.pending.push(path);
    if (notice) this.notices.push(notice);
    if (this.timer !== null) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      const batch = this.pending;
      const notices = this.notices;
      this.pending = [];
      this.notices = [];
      if (batch.length > 0) this.flush(batch, notices);
    }, COMPLETION_BATCH_MS);
  }

  /** Drops the pending outputs without a notice. */
  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.pending = [];
    this.notices = [];
  }
}
