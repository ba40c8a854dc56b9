// The update box of the settings dialog: check, then install with progress and restart. The release on offer
// lives in the update store, so closing the dialog loses nothing, and the start-up check offers it here too.
import { useState } from "react";
import { Check, Download, LoaderCircle, RefreshCw, X } from "lucide-react";
import { Button } from "../../components/ui/button";
import { APP_VERSION } from "../../lib/appInfo";
import { checkForUpdate, failureReason, installUpdate, type UpdateInfo } from "../../lib/updater";
import { showToast } from "../../stores/toastStore";
import { useUpdateStore } from "../../stores/updateStore";
import { checkFailedNotice, downloadPercent, installFailedNotice, installedNotice, notesPreview, upToDateNotice } from "./updateRules";

export function AppUpdatesSection() {
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  // What the last check in this section answered, for the button's "nothing newer" mark.
  const [info, setInfo] = useState<UpdateInfo | null>(null);
  const [percent, setPercent] = useState<number | null>(null);
  const offer = useUpdateStore((s) => s.offer);

  const available = offer !== null;

  async function onCheck() {
    setChecking(true);
    try {
      const result = await checkForUpdate();
      setInfo(result);
      useUpdateStore.getState().checked(result);
      if (!result.available) showToast(upToDateNotice(APP_VERSION));
    } catch (e) {
      // A failed check says nothing about a release found earlier, which stays offered.
      setInfo(null);
      showToast(checkFailedNotice(failureReason(e)));
    } finally {
      setChecking(false);
    }
  }

  async function onInstall() {
    setInstalling(true);
    setPercent(0);
    try {
      await installUpdate((progress) => setPercent(downloadPercent(progress)));
      useUpdateStore.getState().dismiss();
      showToast(installedNotice);
    } catch (e) {
      setInstalling(false);
      setPercent(null);
      showToast(installFailedNotice(failureReason(e)));
    }
  }

  const notes = offer?.body;
  return (
    <section className="rounded-lg border bg-card/60 p-4" data-testid="app-updates">
      <div className="flex items-center justify-between gap-4">
        <div className="min-w-0">
          <div className="text-sm font-medium">App updates</div>
          <div className="font-mono text-xs text-muted-foreground" data-testid="update-version">
            v{APP_VERSION}
            {available && ` · update v${offer.version} available`}
          </div>
        </div>
        {available && !installing ? (
          <div className="flex shrink-0 gap-1">
            <Button
              variant="ghost"
              size="sm"
              data-testid="dismiss-update"
              title="Stop offering this update until the next check"
              onClick={() => useUpdateStore.getState().dismiss()}
            >
              <X className="h-4 w-4" aria-hidden="true" />
              Dismiss
            </Button>
            <Button size="sm" data-testid="install-update" onClick={() => void onInstall()}>
              <Download className="h-4 w-4" aria-hidden="true" />
              Install &amp; restart
            </Button>
          </div>
        ) : (
          <Button
            variant="outline"
            size="sm"
            data-testid="check-update"
            data-checked={info !== null && !info.available ? "up-to-date" : undefined}
            disabled={checking || installing}
            onClick={() => void onCheck()}
          >
            {checking ? (
              <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />
            ) : info !== null && !info.available ? (
              <Check className="h-4 w-4" aria-hidden="true" />
            ) : (
              <RefreshCw className="h-4 w-4" aria-hidden="true" />
            )}
            {checking ? "Checking…" : "Check for updates"}
          </Button>
        )}
      </div>
      {installing && percent !== null && (
        <div className="mt-3 space-y-1" data-testid="update-progress" data-percent={percent}>
          <div className="h-1 overflow-hidden rounded-full bg-muted">
            <div className="h-full bg-primary transition-[width] duration-200" style={{ width: `${percent}%` }} />
          </div>
          <div className="font-mono text-xs text-muted-foreground">Downloading update · {percent}%</div>
        </div>
      )}
      {available && !installing && notes !== undefined && notes !== "" && (
        <p className="mt-3 whitespace-pre-line break-words text-[11px] text-muted-foreground" data-testid="update-notes">
          {notesPreview(notes)}
        </p>
      )}
    </section>
  );
}
