// The shared frame of the three smart-action dialogs, and their field and choice pieces.
import type { ReactNode } from "react";
import * as DialogPrimitive from "@radix-ui/react-dialog";
import { Loader2, X, type LucideIcon } from "lucide-react";
import { Button } from "../../components/ui/button";
import { cn } from "../../lib/utils";

export function SmartActionDialog({
  open,
  onClose,
  title,
  subtitle,
  busy,
  error,
  primaryLabel,
  primaryIcon: Icon,
  primaryDisabled,
  onPrimary,
  children,
  testId,
}: {
  open: boolean;
  onClose: () => void;
  title: string;
  subtitle: string;
  busy: boolean;
  error: string | null;
  primaryLabel: string;
  primaryIcon: LucideIcon;
  primaryDisabled?: boolean;
  onPrimary: () => void;
  children: ReactNode;
  testId: string;
}) {
  // While the command runs nothing closes the dialog: the action cannot be cancelled.
  const close = () => {
    if (!busy) onClose();
  };
  return (
    <DialogPrimitive.Root open={open} onOpenChange={(next) => !next && close()}>
      <DialogPrimitive.Portal>
        <DialogPrimitive.Overlay className="fixed inset-0 z-50 bg-black/50 backdrop-blur-sm" />
        <DialogPrimitive.Content
          data-testid={testId}
          aria-describedby={undefined}
          className="fixed left-1/2 top-1/2 z-50 flex max-h-[92vh] w-[480px] max-w-[92vw] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 rounded-lg border bg-card p-5 text-card-foreground shadow-xl"
        >
          <div className="flex items-start gap-3">
            <div className="min-w-0 flex-1">
              <DialogPrimitive.Title className="text-base font-semibold">{title}</DialogPrimitive.Title>
              <p className="truncate text-xs text-muted-foreground" title={subtitle}>
                {subtitle}
              </p>
            </div>
            <button
              type="button"
              aria-label="Close"
              title="Close"
              onClick={close}
              className="rounded-sm opacity-70 transition-opacity hover:opacity-100 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
            >
              <X className="h-4 w-4" aria-hidden="true" />
            </button>
          </div>
          <div className="-mx-1 min-h-0 space-y-4 overflow-y-auto px-1">{children}</div>
          {error && (
            <div role="alert" data-testid={`${testId}-error`} className="max-h-32 shrink-0 overflow-y-auto whitespace-pre-wrap break-words rounded-md border border-destructive/40 bg-destructive/10 p-2 text-xs text-destructive">
              {error}
            </div>
          )}
          <div className="flex justify-end gap-2">
            <Button variant="outline" onClick={close}>
              Cancel
            </Button>
            <Button onClick={onPrimary} disabled={busy || primaryDisabled} data-testid={`${testId}-primary`}>
              {busy ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> : <Icon className="h-4 w-4" aria-hidden="true" />}
              {primaryLabel}
            </Button>
          </div>
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}

export function DialogField({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="space-y-1.5">
      <div className="text-[11px] font-semibold uppercase tracking-wide text-muted-foreground">{label}</div>
      {children}
    </div>
  );
}

export function OptionChip({ active, onClick, children, testId }: { active: boolean; onClick: () => void; children: ReactNode; testId?: string }) {
  return (
    <button
      type="button"
      aria-pressed={active}
      data-testid={testId}
      onClick={onClick}
      className={cn(
        "rounded-md border px-2.5 py-1 text-xs font-medium transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
        active ? "border-primary bg-primary text-primary-foreground" : "bg-background hover:bg-accent",
      )}
    >
      {children}
    </button>
  );
}

export function OutputPath({ path }: { path: string }) {
  return (
    <DialogField label="Output">
      <div data-testid="action-output" className="break-all rounded-md border bg-muted/50 px-2 py-1.5 font-mono text-[11px]">
        {path}
      </div>
    </DialogField>
  );
}
