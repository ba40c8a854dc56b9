// PLACEHOLDER for the settings issue: the settings dialog. The frame mounts
// <SettingsDialog open onClose /> and opens it from the header and Ctrl+,;
// replace this file's contents and keep the export and its props. Until then it
// hosts the update controls so they stay reachable.
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../../components/ui/dialog";
import { AppUpdatesSection } from "./AppUpdatesSection";

export interface SettingsDialogProps {
  open: boolean;
  onClose(): void;
}

export function SettingsDialog({ open, onClose }: SettingsDialogProps) {
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent data-testid="settings-dialog" className="w-[520px] max-w-[90vw]">
        <DialogTitle>Settings</DialogTitle>
        <DialogDescription className="sr-only">Program settings</DialogDescription>
        <AppUpdatesSection />
      </DialogContent>
    </Dialog>
  );
}
