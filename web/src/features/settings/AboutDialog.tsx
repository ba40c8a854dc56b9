// PLACEHOLDER for the settings issue: the About dialog. The frame mounts
// <AboutDialog open onClose /> and opens it from the header and Ctrl+/; replace
// this file's contents and keep the export and its props.
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../../components/ui/dialog";
import { APP_VERSION } from "../../lib/appInfo";

export interface AboutDialogProps {
  open: boolean;
  onClose(): void;
}

export function AboutDialog({ open, onClose }: AboutDialogProps) {
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent data-testid="about-dialog" className="w-[440px] max-w-[90vw]">
        <DialogTitle>Reelmint</DialogTitle>
        <DialogDescription>v{APP_VERSION} · Tessel Dev</DialogDescription>
      </DialogContent>
    </Dialog>
  );
}
