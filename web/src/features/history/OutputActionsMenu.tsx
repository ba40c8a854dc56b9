import { Ellipsis, ExternalLink, FolderOpen, Trash2 } from "lucide-react";
import { Button } from "../../components/ui/button";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "../../components/ui/dropdown-menu";
import { deleteOutputFile, openInDefaultApp, revealInExplorer } from "../../lib/api";
import { useJobsStore } from "../../stores/jobsStore";
import { deleteConfirmText } from "./historyRules";

// The user sees no message for these: a missing file or a desktop without a handler is not worth a notice,
// and the console keeps the reason for whoever looks.
async function quietly(label: string, action: () => Promise<unknown>): Promise<void> {
  try {
    await action();
  } catch (e) {
    console.error(label, e);
  }
}

export function OutputActionsMenu({ jobId, outputPath }: { jobId: string; outputPath: string }) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="ghost" size="icon-sm" aria-label="Output actions" title="Output actions" data-testid="output-actions">
          <Ellipsis className="h-4 w-4" aria-hidden="true" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" className="w-48">
        <DropdownMenuItem
          data-testid="output-open"
          onSelect={() => void quietly("openInDefaultApp failed", () => openInDefaultApp(outputPath))}
        >
          <ExternalLink aria-hidden="true" />
          Open in default app
        </DropdownMenuItem>
        <DropdownMenuItem
          data-testid="output-reveal"
          onSelect={() => void quietly("revealInExplorer failed", () => revealInExplorer(outputPath))}
        >
          <FolderOpen aria-hidden="true" />
          Reveal in folder
        </DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuItem
          data-testid="output-delete"
          className="text-destructive focus:text-destructive"
          onSelect={() => {
            if (!window.confirm(deleteConfirmText(outputPath))) return;
            void quietly("deleteOutputFile failed", async () => {
              await deleteOutputFile(outputPath);
              await useJobsStore.getState().refresh();
            });
          }}
        >
          <Trash2 aria-hidden="true" />
          Delete output file
        </DropdownMenuItem>
        <DropdownMenuItem
          data-testid="output-remove"
          onSelect={() => void quietly("delete_job failed", () => useJobsStore.getState().remove(jobId))}
        >
          Remove from history
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
