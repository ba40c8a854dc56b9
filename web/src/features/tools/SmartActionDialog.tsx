// The shared frame of the three smart-action dialogs, and their field and choice pieces.
import type { ReactNode } from "react";
import { Loader2, type LucideIcon } from "lucide-react";
import { Button } from "../../components/ui/button";
import { Chip } from "../../components/ui/chip";
import { CloseButton } from "../../components/ui/close-button";
import { ErrorMessage } from "../../components/ui/error-message";
import { Dialog, DialogContent, DialogTitle } from "../../components/ui/dialog";
import { useWrittenPath } from "../../hooks/useWrittenPath";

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
    <Dialog open={open} onOpenChange={(next) => !next && close()}>
      <DialogContent
        data-testid={testId}
        aria-describedby={undefined}
        closeLabel={null}
        overlayClassName="bg-black/50 backdrop-blur-sm"
        className="flex max-h-[92vh] w-[480px] max-w-[92vw] flex-col p-5 shadow-xl"
      >
        <div className="flex items-start gap-3">
          <div className="min-w-0 flex-1">
            <DialogTitle className="text-base font-semibold">{title}</DialogTitle>
            <p className="truncate text-xs text-muted-foreground" title={subtitle}>
              {subtitle}
            </p>
          </div>
          {/* In the header row rather than the corner, and through close() so a running action keeps it open. */}
          <CloseButton label="Close" onClick={close} />
        </div>
        <div className="-mx-1 min-h-0 space-y-4 overflow-y-auto px-1">{children}</div>
        {error && (
          <div
            role="alert"
            data-testid={`${testId}-error`}
            className="max-h-56 shrink-0 overflow-y-auto rounded-md border border-destructive/40 bg-destructive/10 p-2 text-xs text-destructive"
          >
            <ErrorMessage message={error} />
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
      </DialogContent>
    </Dialog>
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
    <Chip variant="solid" size="sm" selected={active} aria-pressed={active} data-testid={testId} onClick={onClick}>
      {children}
    </Chip>
  );
}

/**
 * The file the action will write: the path asked for, or the free numbered name the back end will use instead
 * when something is there already. Shown only while the dialog is open, so each opening asks afresh.
 */
export function OutputPath({ path }: { path: string }) {
  const written = useWrittenPath(true, path);
  return (
    <DialogField label="Output">
      <div data-testid="action-output" className="break-all rounded-md border bg-muted/50 px-2 py-1.5 font-mono text-[11px]">
        {written}
      </div>
    </DialogField>
  );
}
