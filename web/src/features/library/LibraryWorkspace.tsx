// The library workspace: one folder's videos as cards, filtered by name, selected in bulk and either added to
// the queue or sent to one destination. Folder, entries, search and selection live in workspaceStore, so they
// survive switching workspaces.
import { useCallback, useMemo, useState, type ReactNode } from "react";
import { CircleAlert, FileVideo2, FolderOpen, LoaderCircle, RefreshCcw, Search, Send, SquareCheckBig, X } from "lucide-react";
import { Button } from "../../components/ui/button";
import { ErrorMessage } from "../../components/ui/error-message";
import { Input } from "../../components/ui/input";
import { ScrollArea } from "../../components/ui/scroll-area";
import { useDragDrop } from "../../hooks/useDragDrop";
import { open as openDialog } from "../../shell";
import { useJobsStore } from "../../stores/jobsStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { showToast } from "../../stores/toastStore";
import { useVideosStore } from "../../stores/videosStore";
import { useWorkspaceStore } from "../../stores/workspaceStore";
import { libraryDropNotice } from "../queue/addRules";
import { addFiles } from "../queue/browse";
import { addPathsToQueue, sendPathsTo } from "./bulkActions";
import { DestinationPopover } from "./DestinationPopover";
import { libraryDestinationById } from "./destinations";
import { LibraryGrid } from "./LibraryGrid";
import { addedNotice, emptyText, sentNotice, visibleEntries } from "./libraryRules";

async function chooseFolder(): Promise<void> {
  let picked: string | null;
  try {
    picked = await openDialog({ directory: true, multiple: false });
  } catch (e) {
    console.error("folder dialog failed", e);
    return;
  }
  if (picked !== null) await useWorkspaceStore.getState().setLibraryFolder(picked);
}

const goToQueue = () => useWorkspaceStore.getState().setWorkspace("queue");

// The library lists one folder and adds nothing by drop; a drop here is answered, never lost.
function useDropsOnLibrary(): void {
  useDragDrop((event) => {
    if (event.type !== "drop" || event.paths.length === 0) return;
    const paths = event.paths;
    showToast(
      libraryDropNotice(paths, () => {
        goToQueue();
        void addFiles(paths);
      }),
    );
  });
}

function EmptyState() {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 p-8 text-center" data-testid="library-empty">
      <div className="flex h-14 w-14 items-center justify-center rounded-2xl border bg-card">
        <FolderOpen className="h-6 w-6 text-muted-foreground" aria-hidden="true" />
      </div>
      <h2 className="text-base font-semibold">Open a folder</h2>
      <p className="max-w-sm text-sm text-muted-foreground">
        Pick a folder of videos to browse, multi-select, and bulk-convert without dragging each one into the queue.
      </p>
      <Button size="sm" data-testid="library-pick-folder" onClick={() => void chooseFolder()}>
        <FolderOpen className="h-4 w-4" aria-hidden="true" />
        Choose folder…
      </Button>
    </div>
  );
}

export function LibraryWorkspace() {
  const folder = useWorkspaceStore((s) => s.libraryFolder);
  const entries = useWorkspaceStore((s) => s.libraryEntries);
  const loading = useWorkspaceStore((s) => s.libraryLoading);
  const error = useWorkspaceStore((s) => s.libraryError);
  const search = useWorkspaceStore((s) => s.librarySearch);
  const selected = useWorkspaceStore((s) => s.librarySelected);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  useDropsOnLibrary();

  const visible = useMemo(() => visibleEntries(entries, search), [entries, search]);
  const toggle = useCallback((path: string) => useWorkspaceStore.getState().toggleLibrarySelection(path), []);

  async function addSelected() {
    const paths = [...useWorkspaceStore.getState().librarySelected];
    if (paths.length === 0) return;
    setBusy(true);
    const { done, failures } = await addPathsToQueue(paths);
    await useVideosStore.getState().refresh();
    setBusy(false);
    showToast(addedNotice(done, failures, goToQueue));
    useWorkspaceStore.getState().clearLibrarySelection();
  }

  async function sendSelected(destinationId: string) {
    const paths = [...useWorkspaceStore.getState().librarySelected];
    if (paths.length === 0) return;
    setBusy(true);
    setPickerOpen(false);
    const destination = libraryDestinationById(destinationId);
    const result =
      destination === undefined
        ? { done: 0, failures: paths.map((path) => ({ path, message: `unknown destination ${destinationId}` })) }
        : await sendPathsTo(paths, destination, useSettingsStore.getState().settings.defaultOutputFolder);
    await useVideosStore.getState().refresh();
    await useJobsStore.getState().refresh();
    setBusy(false);
    showToast(sentNotice(result.done, result.failures, goToQueue));
    useWorkspaceStore.getState().clearLibrarySelection();
  }

  if (folder === null) return <EmptyState />;

  // What stands in for the grid: a scan running, its failure, or nothing to show.
  let body: ReactNode = null;
  if (loading) {
    body = (
      <div className="flex items-center justify-center gap-2 p-10 text-sm text-muted-foreground" data-testid="library-scanning">
        <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />
        Scanning…
      </div>
    );
  } else if (error !== null) {
    body = (
      <div className="m-4 flex gap-3 rounded-lg border border-destructive/40 bg-destructive/10 p-4 text-sm" data-testid="library-error">
        <CircleAlert className="mt-0.5 h-4 w-4 shrink-0 text-destructive" aria-hidden="true" />
        <div className="min-w-0">
          <div className="font-medium text-destructive">Couldn't scan that folder</div>
          <ErrorMessage message={error} className="mt-1 text-xs text-muted-foreground" />
        </div>
      </div>
    );
  } else if (visible.length === 0) {
    body = (
      <div className="p-10 text-center text-sm text-muted-foreground" data-testid="library-no-entries">
        {emptyText(entries.length, search)}
      </div>
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="library-workspace">
      <div className="flex items-center gap-2 border-b bg-card/60 px-4 py-2">
        <Button variant="outline" size="sm" data-testid="library-change-folder" onClick={() => void chooseFolder()}>
          <FolderOpen className="h-4 w-4" aria-hidden="true" />
          Folder
        </Button>
        <Button variant="ghost" size="sm" data-testid="library-refresh" onClick={() => void useWorkspaceStore.getState().rescanLibrary()}>
          <RefreshCcw className={loading ? "h-4 w-4 animate-spin" : "h-4 w-4"} aria-hidden="true" />
          Refresh
        </Button>
        <div className="min-w-0 flex-1 truncate font-mono text-[11px] text-muted-foreground" title={folder} data-testid="library-folder">
          {folder}
        </div>
        <div className="relative w-56 shrink-0">
          <Search className="pointer-events-none absolute left-2.5 top-1/2 h-3.5 w-3.5 -translate-y-1/2 text-muted-foreground" aria-hidden="true" />
          <Input
            data-testid="library-search"
            aria-label="Search filenames"
            placeholder="Search filenames…"
            value={search}
            onChange={(e) => useWorkspaceStore.getState().setLibrarySearch(e.target.value)}
            className="h-8 pl-8 text-xs"
          />
        </div>
      </div>

      {body === null ? (
        <LibraryGrid entries={visible} selected={selected} onToggle={toggle} />
      ) : (
        <ScrollArea className="min-h-0 flex-1">{body}</ScrollArea>
      )}

      {selected.size > 0 && (
        // No backdrop blur here: a filter would make the bar hold the destination list's full-window layer inside it.
        <div className="flex items-center gap-2 border-t bg-card/95 px-4 py-2" data-testid="library-selection-bar">
          <span className="text-sm font-semibold" data-testid="library-selected-count">
            {selected.size} selected
          </span>
          <Button variant="ghost" size="sm" data-testid="library-select-all" onClick={() => useWorkspaceStore.getState().selectAllLibrary()}>
            <SquareCheckBig className="h-4 w-4" aria-hidden="true" />
            Select all
          </Button>
          <Button
            variant="ghost"
            size="sm"
            data-testid="library-clear-selection"
            onClick={() => useWorkspaceStore.getState().clearLibrarySelection()}
          >
            <X className="h-4 w-4" aria-hidden="true" />
            Clear
          </Button>
          <div className="flex-1" />
          <Button variant="outline" size="sm" data-testid="library-add-to-queue" disabled={busy} onClick={() => void addSelected()}>
            {busy ? <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" /> : <FileVideo2 className="h-4 w-4" aria-hidden="true" />}
            Add to queue
          </Button>
          <div className="relative">
            <Button size="sm" data-testid="library-send-to" disabled={busy} onClick={() => setPickerOpen((o) => !o)}>
              <Send className="h-4 w-4" aria-hidden="true" />
              Send to…
            </Button>
            {pickerOpen && <DestinationPopover onPick={(id) => void sendSelected(id)} onClose={() => setPickerOpen(false)} />}
          </div>
        </div>
      )}
    </div>
  );
}
