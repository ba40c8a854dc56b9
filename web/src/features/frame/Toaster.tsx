import { useCallback, useEffect, useState } from "react";
import { CircleCheck, CircleX } from "lucide-react";
import { Button } from "../../components/ui/button";
import { CloseButton } from "../../components/ui/close-button";
import { cn } from "../../lib/utils";
import { useToastStore, type Toast } from "../../stores/toastStore";

import { TOAST_LEAVE_MS, toastLifetime } from "./frameRules";

const accents = {
  success: "border-l-success",
  error: "border-l-destructive",
  info: "border-l-primary",
} as const;

function ToastCard({ toast }: { toast: Toast }) {
  const dismiss = useToastStore((s) => s.dismiss);
  const [leaving, setLeaving] = useState(false);

  const leave = useCallback(() => setLeaving(true), []);

  useEffect(() => {
    const lifetime = toastLifetime(toast.durationMs);
    if (lifetime === null) return;
    const timer = setTimeout(leave, lifetime);
    return () => clearTimeout(timer);
  }, [toast.durationMs, leave]);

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
        "pointer-events-auto flex gap-3 rounded-lg border border-l-4 bg-card p-3 text-card-foreground shadow-lg transition-all duration-200",
        accents[toast.variant],
        leaving ? "translate-x-2 opacity-0" : "translate-x-0 opacity-100",
      )}
    >
      {toast.variant === "success" && <CircleCheck className="mt-0.5 h-4 w-4 shrink-0 text-success" aria-hidden="true" />}
      {toast.variant === "error" && <CircleX className="mt-0.5 h-4 w-4 shrink-0 text-destructive" aria-hidden="true" />}
      <div className="min-w-0 flex-1">
        <div className="text-sm font-medium">{toast.title}</div>
        {toast.description !== undefined && (
          <div className="mt-0.5 whitespace-pre-line break-all text-[11px] text-muted-foreground">{toast.description}</div>
        )}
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

/** The notice stack at the lower right, newest at the bottom. */
export function Toaster() {
  const toasts = useToastStore((s) => s.toasts);
  return (
    <div className="pointer-events-none fixed bottom-9 right-4 z-[100] flex w-[360px] flex-col gap-2" aria-live="polite">
      {toasts.map((t) => (
        <ToastCard key={t.id} toast={t} />
      ))}
    </div>
  );
}
