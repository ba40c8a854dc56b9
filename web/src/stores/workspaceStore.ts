import { create } from "zustand";
import { scanLibraryFolder } from "../lib/api";
import { toAppError } from "../lib/errors";
import type { AppSettings, LibraryEntry } from "../lib/types";
import { useSettingsStore } from "./settingsStore";

export type Workspace = "queue" | "library";

export const MAX_RECENT_FOLDERS = 8;

interface WorkspaceState {
  workspace: Workspace;
  libraryFolder: string | null;
  libraryEntries: LibraryEntry[];
  librarySelected: Set<string>;
  libraryLoading: boolean;
  libraryError: string | null;
  librarySearch: string;
  setWorkspace(w: Workspace): void;
  setLibraryFolder(folder: string): Promise<void>;
  rescanLibrary(): Promise<void>;
  setLibrarySearch(text: string): void;
  toggleLibrarySelection(path: string): void;
  selectAllLibrary(): void;
  clearLibrarySelection(): void;
}

/** The chosen folder first, then the earlier ones without it, at most eight. */
export function recentFolders(folder: string, previous: readonly string[]): string[] {
  return [folder, ...previous.filter((f) => f !== folder)].slice(0, MAX_RECENT_FOLDERS);
}

export const useWorkspaceStore = create<WorkspaceState>()((set, get) => {
  // Only the answer for the folder still shown may land: a slow scan of a folder
  // the user already left must not overwrite the newer one.
  async function scanNow(folder: string): Promise<void> {
    try {
      const entries = await scanLibraryFolder(folder);
      if (get().libraryFolder === folder) set({ libraryEntries: entries, libraryLoading: false });
    } catch (e) {
      if (get().libraryFolder === folder) {
        set({ libraryEntries: [], libraryLoading: false, libraryError: toAppError(e).message });
      }
    }
  }

  // A scan probes every file of the folder. Choosing a folder (or reopening in the
  // library) starts one, and the frame's rescan asks for the same folder a moment
  // later: that request joins the scan under way instead of probing everything twice.
  let running: { folder: string; scan: Promise<void> } | null = null;
  function scan(folder: string): Promise<void> {
    if (running?.folder === folder) return running.scan;
    const started = scanNow(folder).finally(() => {
      if (running?.scan === started) running = null;
    });
    running = { folder, scan: started };
    return started;
  }

  return {
    workspace: "queue",
    libraryFolder: null,
    libraryEntries: [],
    librarySelected: new Set(),
    libraryLoading: false,
    libraryError: null,
    librarySearch: "",
    setWorkspace(w) {
      set({ workspace: w });
      useSettingsStore
        .getState()
        .update({ uiMode: w === "queue" ? "queue" : "library" })
        .catch(() => undefined);
    },
    async setLibraryFolder(folder) {
      set({ libraryFolder: folder, libraryLoading: true, libraryError: null, librarySelected: new Set() });
      const settings = useSettingsStore.getState();
      void settings.update({ libraryFolders: recentFolders(folder, settings.settings.libraryFolders) }).catch(() => undefined);
      await scan(folder);
    },
    async rescanLibrary() {
      const folder = get().libraryFolder;
      if (folder === null) return;
      set({ libraryLoading: true, libraryError: null, librarySelected: new Set() });
      await scan(folder);
    },
    setLibrarySearch(text) {
      set({ librarySearch: text });
    },
    toggleLibrarySelection(path) {
      const next = new Set(get().librarySelected);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      set({ librarySelected: next });
    },
    selectAllLibrary() {
      set({ librarySelected: new Set(get().libraryEntries.map((e) => e.path)) });
    },
    clearLibrarySelection() {
      set({ librarySelected: new Set() });
    },
  };
});

/** Puts the page back in the workspace and library folder the user last had. */
export function restoreWorkspace(settings: AppSettings): void {
  const workspace: Workspace = settings.uiMode === "library" ? "library" : "queue";
  const libraryFolder = settings.libraryFolders[0] ?? null;
  useWorkspaceStore.setState({ workspace, libraryFolder });
  if (workspace === "library" && libraryFolder !== null) void useWorkspaceStore.getState().rescanLibrary();
}
