import { useEffect } from "react";
import { useWorkspaceStore } from "../../stores/workspaceStore";

/** Rescans the library folder whenever the library is shown or its folder changes (so the tab is always fresh). */
export function LibraryRescanner() {
  const workspace = useWorkspaceStore((s) => s.workspace);
  const folder = useWorkspaceStore((s) => s.libraryFolder);
  useEffect(() => {
    if (workspace === "library" && folder !== null) void useWorkspaceStore.getState().rescanLibrary();
  }, [workspace, folder]);
  return null;
}
