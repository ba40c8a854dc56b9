import { useCallback, useEffect, useState } from "react";
import { convertAll } from "./features/editor/convertAll";
import { EditorPanel } from "./features/editor/EditorPanel";
import { Header } from "./features/frame/Header";
import { InterruptedJobsBanner } from "./features/frame/InterruptedJobsBanner";
import { StatusBar } from "./features/frame/StatusBar";
import { Toaster } from "./features/frame/Toaster";
import { useShortcuts } from "./features/frame/useShortcuts";
import { useTheme } from "./features/frame/useTheme";
import { LibraryRescanner } from "./features/library/LibraryRescanner";
import { browseForVideos } from "./features/queue/browse";
import { QueueSidebar } from "./features/queue/QueueSidebar";
import { useJobEvents } from "./hooks/useJobEvents";
import { useVideoEvents } from "./hooks/useVideoEvents";
import { MountWhenOpened, lazyView } from "./lib/lazyView";
import { checkForUpdate } from "./lib/updater";
import { useJobsStore } from "./stores/jobsStore";
import { usePresetsStore } from "./stores/presetsStore";
import { useSettingsStore } from "./stores/settingsStore";
import { showToast } from "./stores/toastStore";
import { useUpdateStore } from "./stores/updateStore";
import { useVideosStore } from "./stores/videosStore";
import { restoreWorkspace, useWorkspaceStore } from "./stores/workspaceStore";

const UPDATE_CHECK_DELAY_MS = 5000;

const SettingsDialog = lazyView(
  () => import("./features/settings/SettingsDialog"),
  (m) => m.SettingsDialog,
);
const AboutDialog = lazyView(
  () => import("./features/settings/AboutDialog"),
  (m) => m.AboutDialog,
);
const HistoryView = lazyView(
  () => import("./features/history/HistoryView"),
  (m) => m.HistoryView,
);
const LibraryWorkspace = lazyView(
  () => import("./features/library/LibraryWorkspace"),
  (m) => m.LibraryWorkspace,
);

async function notifyUpdateAvailable(): Promise<void> {
  const info = await checkForUpdate();
  if (!info.available) return;
  // Offered in the settings dialog too, where "Open Settings to install." leads.
  useUpdateStore.getState().checked(info);
  showToast({
    variant: "info",
    title: `Update available · v${info.version}`,
    description: "Open Settings to install.",
    durationMs: 12000,
  });
}

/** Fills the stores once at start-up; the workspace is restored from the settings as they then stand. */
function startUp(): void {
  void useVideosStore.getState().refresh();
  void useJobsStore.getState().refresh();
  void usePresetsStore.getState().refresh();
  void useSettingsStore
    .getState()
    .refresh()
    .finally(() => restoreWorkspace(useSettingsStore.getState().settings));
}

export function App() {
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const workspace = useWorkspaceStore((s) => s.workspace);
  const theme = useSettingsStore((s) => s.settings.theme);

  useJobEvents();
  useVideoEvents();
  useShortcuts({
    settings: () => setSettingsOpen(true),
    history: () => setHistoryOpen(true),
    about: () => setAboutOpen(true),
    browse: () => {
      if (useWorkspaceStore.getState().workspace === "queue") void browseForVideos();
    },
  });
  useTheme(theme);

  useEffect(() => {
    startUp();
    const timer = window.setTimeout(() => void notifyUpdateAvailable().catch(() => undefined), UPDATE_CHECK_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, []);

  const closeSettings = useCallback(() => setSettingsOpen(false), []);
  const closeHistory = useCallback(() => setHistoryOpen(false), []);
  const closeAbout = useCallback(() => setAboutOpen(false), []);

  return (
    <div className="flex h-screen flex-col" data-testid="app-frame">
      <Header onOpenHistory={() => setHistoryOpen(true)} onOpenAbout={() => setAboutOpen(true)} onOpenSettings={() => setSettingsOpen(true)} />
      <InterruptedJobsBanner />
      <LibraryRescanner />
      <div className="flex min-h-0 flex-1 overflow-hidden">
        {workspace === "queue" ? (
          <>
            <QueueSidebar onConvertAll={convertAll} />
            <main className="min-w-0 flex-1 overflow-hidden">
              <EditorPanel />
            </main>
          </>
        ) : (
          <main className="min-w-0 flex-1 overflow-hidden">
            <LibraryWorkspace />
          </main>
        )}
      </div>
      <StatusBar />
      <MountWhenOpened open={settingsOpen}>
        <SettingsDialog open={settingsOpen} onClose={closeSettings} />
      </MountWhenOpened>
      <MountWhenOpened open={aboutOpen}>
        <AboutDialog open={aboutOpen} onClose={closeAbout} />
      </MountWhenOpened>
      <MountWhenOpened open={historyOpen}>
        <HistoryView open={historyOpen} onClose={closeHistory} />
      </MountWhenOpened>
      <Toaster />
    </div>
  );
}
