import { useState } from "react";
import { Check, Download, LoaderCircle, RefreshCw } from "lucide-react";
import { APP_VERSION } from "../../lib/appInfo";
import { toAppError } from "../../lib/errors";
import { checkForUpdate, installUpdate, type UpdateInfo } from "../../lib/updater";
import { cn } from "../../lib/utils";
import { showToast } from "../../stores/toastStore";

const NOTES_PREVIEW_LENGTH = 280;

function failureText(e: unknown): string {
  return e instanceof Error ? e.message : toAppError(e).message;
}

const buttonBase =
  "inline-flex h-8 items-center gap-2 rounded-md px-3 text-xs font-medium transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:pointer-events-none disabled:opacity-50 active:scale-[.98]";

export function AppUpdatesSection() {
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [info, setInfo] = useState<UpdateInfo | null>(null);
  const [percent, setPercent] = useState<number | null>(null);

  const available = info?.available === true;

  async function onCheck() {
    setChecking(true);
    try {
      const result = await checkForUpdate();
      setInfo(result);
      if (!result.available) {
        showToast({ variant: "info", title: "Reelmint is up to date.", description: `Running v${APP_VERSION}.` });
      }
    } finally {
      setChecking(false);
    }
  }

  async function onInstall() {
    setInstalling(true);
    setPercent(0);
    try {
      await installUpdate(({ downloaded, contentLength }) => {
        setPercent(contentLength !== null && contentLength > 0 ? Math.round((downloaded * 100) / contentLength) : 0);
      });
      showToast({ variant: "success", title: "Update installed. Restarting…" });
    } catch (e) {
      setInstalling(false);
      setPercent(null);
      showToast({ variant: "error", title: "Update failed.", description: failureText(e), durationMs: 15000 });
    }
  }

  const notes = info?.body;
  return (
    <section className="rounded-lg border bg-card/60 p-4">
      <div className="flex items-center justify-between gap-4">
        <div>
          <div className="text-sm font-medium">App updates</div>
          <div className="font-mono text-xs text-muted-foreground">
            v{APP_VERSION}
            {available && ` · update v${info.version} available`}
          </div>
        </div>
        {available && !installing ? (
          <button
            type="button"
            data-testid="install-update"
            className={cn(buttonBase, "bg-primary text-primary-foreground shadow-sm shadow-primary/20 hover:bg-primary/90")}
            onClick={() => void onInstall()}
          >
            <Download className="h-4 w-4" aria-hidden="true" />
            Install &amp; restart
          </button>
        ) : (
          <button
            type="button"
            data-testid="check-update"
            className={cn(buttonBase, "border border-input bg-background hover:bg-accent hover:text-accent-foreground")}
            disabled={checking || installing}
            onClick={() => void onCheck()}
          >
            {checking ? (
              <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />
            ) : info !== null ? (
              <Check className="h-4 w-4" aria-hidden="true" />
            ) : (
              <RefreshCw className="h-4 w-4" aria-hidden="true" />
            )}
            {checking ? "Checking…" : "Check for updates"}
          </button>
        )}
      </div>
      {installing && percent !== null && (
        <div className="mt-3 space-y-1">
          <div className="h-1 overflow-hidden rounded-full bg-muted">
            <div className="h-full bg-primary transition-[width] duration-200" style={{ width: `${percent}%` }} />
          </div>
          <div className="font-mono text-xs text-muted-foreground">Downloading update · {percent}%</div>
        </div>
      )}
      {available && !installing && notes !== undefined && notes !== "" && (
        <p className="mt-3 whitespace-pre-line text-[11px] text-muted-foreground">
          {notes.length > NOTES_PREVIEW_LENGTH ? `${notes.slice(0, NOTES_PREVIEW_LENGTH)}…` : notes}
        </p>
      )}
    </section>
  );
}
