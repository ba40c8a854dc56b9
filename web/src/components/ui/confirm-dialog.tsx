import type { ReactNode } from "react";
import { Button } from "./button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "./dialog";

interface Props {
  open: boolean;
  title: string;
  description: ReactNode;
  /** The confirming button's text, e.g. "Delete". */
  confirmLabel: string;
  onConfirm(): void;
  /** Cancel, the close control, Escape and a click outside. */
  onCancel(): void;
  "data-testid"?: string;
}

// A question the page asks before an action that cannot be undone, drawn like the page's other dialogs (the web
// view's own confirmation names the page's address as its title). Cancel comes first and takes the focus, so a
// stray Enter does not confirm.
export function ConfirmDialog({ open, title, description, confirmLabel, onConfirm, onCancel, ...rest }: Props) {
  return (
    <Dialog open={open} onOpenChange={(o) => !o && onCancel()}>
      <DialogContent className="max-w-[420px]" {...rest} role="alertdialog">
        {/* Clear of the close control in the corner; a long name breaks rather than widening the dialog. */}
        <DialogHeader className="break-words pr-6">
          <DialogTitle className="leading-snug">{title}</DialogTitle>
          <DialogDescription>{description}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" onClick={onCancel} data-testid="confirm-dialog-cancel">
            Cancel
          </Button>
          <Button variant="destructive" onClick={onConfirm} data-testid="confirm-dialog-confirm">
            {confirmLabel}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
