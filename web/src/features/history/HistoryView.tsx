// PLACEHOLDER for the history issue: the job history dialog. The frame mounts
// <HistoryView open onClose /> and opens it from the header and Ctrl+Y; replace
// this file's contents and keep the export and its props.
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../../components/ui/dialog";

export interface HistoryViewProps {
  open: boolean;
  onClose(): void;
}

export function HistoryView({ open, onClose }: HistoryViewProps) {
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent data-testid="history-dialog">
        <DialogTitle>Job history</DialogTitle>
        <DialogDescription>Past jobs will be listed here.</DialogDescription>
      </DialogContent>
    </Dialog>
  );
}
