import { useId, useState } from "react";
import { ChevronRight } from "lucide-react";
import { readableError } from "../../lib/errors";
import { cn } from "../../lib/utils";

// A failure as a person reads it: the cause first, in words, and the whole text as it came (ffmpeg's output, the
// stored error) behind a "Details" disclosure. The notices and the red boxes of dialogs and views share it.

/**
 * The "Details" disclosure: closed at first; opened, it shows `text` as written, scrollable and selectable.
 * `onToggle` hears each opening and closing (a notice holds still while its details are read).
 */
export function ErrorDetails({ text, className, onToggle }: { text: string; className?: string; onToggle?(open: boolean): void }) {
  const [open, setOpen] = useState(false);
  const id = useId();
  const toggle = () => {
    setOpen(!open);
    onToggle?.(!open);
  };
  return (
    <div className={cn("min-w-0", className)}>
      <button
        type="button"
        aria-expanded={open}
        aria-controls={id}
        onClick={toggle}
        className="inline-flex items-center gap-0.5 rounded-sm text-[11px] font-medium opacity-80 hover:opacity-100 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        <ChevronRight className={cn("h-3 w-3 transition-transform", open && "rotate-90")} aria-hidden="true" />
        Details
      </button>
      {open && (
        <pre
          id={id}
          data-testid="error-details"
          className="mt-1 max-h-40 select-text overflow-auto whitespace-pre-wrap break-all rounded border bg-background/60 p-2 font-mono text-[10px] leading-snug text-foreground"
        >
          {text}
        </pre>
      )}
    </div>
  );
}

/** A failure's message: its summary, with the full text behind "Details" when that says more. */
export function ErrorMessage({ message, className }: { message: string; className?: string }) {
  const { summary, details } = readableError(message);
  return (
    <div className={cn("min-w-0", className)}>
      <div className="whitespace-pre-line break-words" data-testid="error-summary">
        {summary}
      </div>
      {details !== null && <ErrorDetails text={details} className="mt-1" />}
    </div>
  );
}
