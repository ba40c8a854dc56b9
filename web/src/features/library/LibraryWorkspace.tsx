// PLACEHOLDER for the library issue: the library workspace's main area (folder
// picker, entries, selection, bulk actions). The frame mounts <LibraryWorkspace />
// when the workspace is "library"; replace this file's contents and keep the export.
import { FolderOpen } from "lucide-react";

export function LibraryWorkspace() {
  return (
    <div data-testid="library-placeholder" className="flex h-full flex-col items-center justify-center gap-3 text-center">
      <div className="flex h-14 w-14 items-center justify-center rounded-2xl border bg-card">
        <FolderOpen className="h-6 w-6 text-muted-foreground" aria-hidden="true" />
      </div>
      <div className="text-sm font-medium">Open a folder</div>
    </div>
  );
}
