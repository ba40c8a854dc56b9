import { useEffect } from "react";
import { Film } from "lucide-react";
import { AppUpdatesSection } from "./features/settings/AppUpdatesSection";
import { APP_VERSION, PRODUCT_NAME } from "./lib/appInfo";
import { checkForUpdate } from "./lib/updater";
import { showToast } from "./stores/toastStore";

const DARK_QUERY = "(prefers-color-scheme: dark)";

/** Keeps the "dark" class in step with the system until the stored theme setting takes over. */
function useSystemColorScheme(): void {
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(DARK_QUERY);
    const apply = () => document.documentElement.classList.toggle("dark", query.matches);
    apply();
    query.addEventListener("change", apply);
    return () => query.removeEventListener("change", apply);
  }, []);
}

async function notifyUpdateAvailable(): Promise<void> {
  const info = await checkForUpdate();
  if (!info.available) return;
  showToast({
    variant: "info",
    title: `Update available · v${info.version}`,
    description: "Open Settings to install.",
    durationMs: 12000,
  });
}

export function App() {
  useSystemColorScheme();

  useEffect(() => {
    const timer = window.setTimeout(() => void notifyUpdateAvailable(), 5000);
    return () => window.clearTimeout(timer);
  }, []);

  return (
    <div className="flex h-screen flex-col">
      <header className="flex h-14 shrink-0 items-center gap-3 border-b bg-card/80 px-5 backdrop-blur">
        <Film className="h-5 w-5 text-primary" aria-hidden="true" />
        <h1 className="text-sm font-semibold">{PRODUCT_NAME}</h1>
        <span className="text-[10px] uppercase text-muted-foreground">v{APP_VERSION}</span>
      </header>
      <main className="flex min-h-0 flex-1 p-5">
        <div className="card-pro flex flex-1 items-end p-5" data-testid="app-frame">
          {/* Until the settings dialog exists, the frame hosts the update controls. */}
          <div className="w-full max-w-md">
            <AppUpdatesSection />
          </div>
        </div>
      </main>
    </div>
  );
}
