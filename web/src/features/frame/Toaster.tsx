import { useCallback, useEffect, useRef, useState } from "react";
import { CircleCheck, CircleX } from "lucide-react";
import { Button } from "../../components/ui/button";
import { CloseButton } from "../../components/ui/close-button";
import { ErrorDetails } from "../../components/ui/error-message";
import { cn } from "../../lib/utils";
import { useToastStore, type Toast } from "../../stores/toastStore";

import { TOAST_LEAVE_MS, toastLifetime } from "./frameRules";
import { TOASTER_WIDTH, foldToasts, foldedLine, toasterPlacement, type Box, type ToasterPlacement } from "./toasterLayout";

const accents = {
  success: "border-l-success",
  error: "border-l-destructive",
  info: "border-l-primary",
} as const;

/**
 * Starts leaving once the notice has been on screen for its lifetime. The clock runs only while the notice can
 * be read: not while it waits folded away (it is not mounted then) nor while it lies beneath an open dialog.
 */
function useLifetime(durationMs: number | null | undefined, paused: boolean, expire: () => void): void {
  const remaining = useRef(toastLifetime(durationMs));
  useEffect(() => {
    const left = remaining.current;
    if (left === null || paused) return;
    const started = Date.now();
    const timer = setTimeout(expire, left);
    return () => {
      clearTimeout(timer);
      remaining.current = Math.max(0, left - (Date.now() - started));
    };
  }, [paused, expire]);
}

function ToastBody({ toast, onDetails }: { toast: Toast; onDetails(open: boolean): void }) {
  return (
    <>
      {/* Text breaks between words; a word only when it is wider than the whole card. */}
      <div className="break-words text-sm font-medium" data-testid="toast-title">
        {toast.title}
      </div>
      {toast.description !== undefined && (
        // A long text scrolls inside its card rather than growing the stack over the window.
        <div
          className="mt-0.5 max-h-28 overflow-y-auto whitespace-pre-line break-words text-[11px] text-muted-foreground"
          data-testid="toast-description"
        >
          {toast.description}
        </div>
      )}
      {toast.details !== undefined && <ErrorDetails text={toast.details} className="mt-1 text-muted-foreground" onToggle={onDetails} />}
    </>
  );
}

function ToastCard({ toast, paused }: { toast: Toast; paused: boolean }) {
  const dismiss = useToastStore((s) => s.dismiss);
  const [leaving, setLeaving] = useState(false);

  // A notice whose details are open is being read: it stays until they are closed again.
  const [reading, setReading] = useState(false);

  const leave = useCallback(() => setLeaving(true), []);
  useLifetime(toast.durationMs, paused || reading, leave);

  useEffect(() => {
    if (!leaving) return;
    const timer = setTimeout(() => dismiss(toast.id), TOAST_LEAVE_MS);
    return () => clearTimeout(timer);
  }, [leaving, dismiss, toast.id]);

  const run = (handler: (() => unknown) | undefined) => async () => {
    try {
      await handler?.();
    } catch {
      // the toast leaves either way
    }
    leave();
  };

  return (
    <div
      data-testid="toast"
      data-variant={toast.variant}
      role={toast.variant === "error" ? "alert" : "status"}
      className={cn(
        "pointer-events-auto flex shrink-0 gap-3 rounded-lg border border-l-4 bg-card p-3 text-card-foreground shadow-lg transition-all duration-200",
        accents[toast.variant],
        leaving ? "translate-x-2 opacity-0" : "translate-x-0 opacity-100",
      )}
    >
      {toast.variant === "success" && <CircleCheck className="mt-0.5 h-4 w-4 shrink-0 text-success" aria-hidden="true" />}
      {toast.variant === "error" && <CircleX className="mt-0.5 h-4 w-4 shrink-0 text-destructive" aria-hidden="true" />}
      <div className="min-w-0 flex-1">
        <ToastBody toast={toast} onDetails={setReading} />
        {(toast.actionLabel !== undefined || toast.secondaryActionLabel !== undefined) && (
          <div className="mt-2 flex gap-2">
            {toast.actionLabel !== undefined && (
              <Button variant="outline" size="xs" onClick={() => void run(toast.onAction)()}>
                {toast.actionLabel}
              </Button>
            )}
            {toast.secondaryActionLabel !== undefined && (
              <Button variant="ghost" size="xs" onClick={() => void run(toast.onSecondaryAction)()}>
                {toast.secondaryActionLabel}
              </Button>
            )}
          </div>
        )}
      </div>
      <CloseButton variant="notice" label="Dismiss" onClick={leave} />
    </div>
  );
}

// What the stack must stay clear of: open dialogs, menus and lists (a closing one still in the page is not).
const OPEN_LAYERS = "[role=dialog], [role=alertdialog], [role=menu], [role=listbox]";

function openLayers(stack: HTMLElement): Box[] {
  const boxes: Box[] = [];
  for (const element of document.querySelectorAll(OPEN_LAYERS)) {
    if (stack.contains(element) || element.getAttribute("data-state") === "closed") continue;
    const r = element.getBoundingClientRect();
    if (r.width > 0 && r.height > 0) boxes.push({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
  }
  return boxes;
}

const CORNER: ToasterPlacement = { mode: "corner", width: TOASTER_WIDTH };

/** Follows what opens and closes on screen, and the stack's own size, and places the stack clear of them. */
function usePlacement(stack: HTMLElement | null, active: boolean): ToasterPlacement {
  const [placement, setPlacement] = useState(CORNER);
  useEffect(() => {
    if (stack === null || !active) {
      setPlacement(CORNER);
      return;
    }
    let frame = 0;
    const measure = () => {
      frame = 0;
      const next = toasterPlacement({ width: window.innerWidth, height: window.innerHeight }, stack.offsetHeight, openLayers(stack));
      setPlacement((now) => (now.mode === next.mode && now.width === next.width ? now : next));
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    };
    // Dialogs and lists come and go as portals and by their open state; one measure per frame at most.
    const changes = new MutationObserver(schedule);
    changes.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["data-state", "role"] });
    const sizes = new ResizeObserver(schedule);
    sizes.observe(stack);
    window.addEventListener("resize", schedule);
    schedule();
    return () => {
      changes.disconnect();
      sizes.disconnect();
      window.removeEventListener("resize", schedule);
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [stack, active]);
  return placement;
}

/**
 * The notice stack at the lower right, newest at the bottom: the three newest show, older ones wait folded into
 * "and N more". It stays below the header and clear of open dialogs' buttons.
 */
export function Toaster() {
  const toasts = useToastStore((s) => s.toasts);
  const clear = useToastStore((s) => s.clear);
  const [stack, setStack] = useState<HTMLDivElement | null>(null);
  const { shown, folded } = foldToasts(toasts);
  const placement = usePlacement(stack, shown.length > 0);
  const under = placement.mode === "under";

  return (
    <div
      ref={setStack}
      data-testid="toaster"
      data-placement={placement.mode}
      style={{ width: placement.width }}
      className={cn(
        // The header (56 px) and the status bar's margin stay clear however tall the cards are.
        "pointer-events-none fixed bottom-9 right-4 flex max-h-[calc(100vh-6.5rem)] flex-col justify-end gap-2 overflow-hidden",
        under ? "z-40" : "z-[100]",
      )}
      aria-live="polite"
    >
      {folded > 0 && (
        <div
          data-testid="toast-fold"
          className="pointer-events-auto flex shrink-0 items-center justify-between gap-2 rounded-lg border bg-card/95 px-3 py-1.5 text-xs text-muted-foreground shadow"
        >
          <span>{foldedLine(folded)}</span>
          <Button variant="ghost" size="xs-tight" className="h-6" onClick={clear}>
            Dismiss all
          </Button>
        </div>
      )}
      {shown.map((t) => (
        <ToastCard key={t.id} toast={t} paused={under} />
      ))}
    </div>
  );
}
