import { useState } from "react";
import { Ellipsis, ExternalLink, FolderOpen, Trash2 } from "lucide-react";
import { Button } from "../../components/ui/button";
import { ConfirmDialog } from "../../components/ui/confirm-dialog";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from "../../components/ui/dropdown-menu";
import { toAppError } from "../../lib/errors";
import { deleteOutput, openOutput, revealOutput } from "../../lib/outputActions";
import { useJobsStore } from "../../stores/jobsStore";
import { showToast } from "../../stores/toastStore";
import { outputName, removeFailedNotice } from "./historyRules";

async function removeFromHistory(jobId: string): Promise<void> {
  try {
    await useJobsStore.getState().remove(jobId);
  } catch (e) {
    console.error("delete_job failed", e);
    showToast(removeFailedNotice(toAppError(e).message));
  }
}

export function OutputActionsMenu({ jobId, outputPath }: { jobId: string; outputPath: string }) {
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  return (
    <>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="ghost" size="icon-sm" aria-label="Output actions" title="Output actions" data-testid="output-actions">
            <Ellipsis className="h-4 w-4" aria-hidden="true" />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end" className="w-48">
          <DropdownMenuItem data-testid="output-open" onSelect={() => void openOutput(outputPath)}>
            <ExternalLink aria-hidden="true" />
            Open in default app
          </DropdownMenuItem>
          <DropdownMenuItem data-testid="output-reveal" onSelect={() => void revealOutput(outputPath)}>
            <FolderOpen aria-hidden="true" />
            Reveal in folder
          </DropdownMenuItem>
          <DropdownMenuSeparator />
          <DropdownMenuItem
            data-testid="output-delete"
            className="text-destructive focus:text-destructive"
            onSelect={() => setConfirmingDelete(true)}
          >
            <Trash2 aria-hidden="true" />
            Delete output file
          </DropdownMenuItem>
          <DropdownMenuItem data-testid="output-remove" onSelect={() => void removeFromHistory(jobId)}>
            Remove from history
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      <ConfirmDialog
        data-testid="delete-output-dialog"
        open={confirmingDelete}
        title={`Delete ${outputName(outputPath)}?`}
        description={
          <>
            <span className="mb-1 block break-words font-mono text-xs">{outputPath}</span>
            The file will be moved to the trash.
          </>
        }
        confirmLabel="Delete"
        onConfirm={() => {
          setConfirmingDelete(false);
          void deleteOutput(outputPath).then(() => useJobsStore.getState().refresh());
        }}
        onCancel={() => setConfirmingDelete(false)}
      />
    </>
  );
}
