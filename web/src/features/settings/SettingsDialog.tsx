// The settings dialog: every control saves its own key at once through the settings store's chained update;
// there is no save button.
import { useEffect, useRef, useState } from "react";
import { LoaderCircle, RefreshCw } from "lucide-react";
import { Button } from "../../components/ui/button";
import { Checkbox } from "../../components/ui/checkbox";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../../components/ui/dialog";
import { ErrorMessage } from "../../components/ui/error-message";
import { Field } from "../../components/ui/field";
import { Input } from "../../components/ui/input";
import { Label } from "../../components/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../../components/ui/select";
import { detectHwAccel, refreshHwAccel } from "../../lib/api";
import { toAppError } from "../../lib/errors";
import type { AppSettings, HwAccelOverride, HwBackendInfo, Theme } from "../../lib/types";
import { open as openDialog } from "../../shell";
import { useSettingsStore } from "../../stores/settingsStore";
import { AppUpdatesSection } from "./AppUpdatesSection";
import { FORCED_BACKEND_CHOICES, NO_BACKEND, PARALLEL_JOB_CHOICES, backendLine, forcedBackendFromChoice, parallelJobsInForce } from "./settingsRules";

export interface SettingsDialogProps {
  open: boolean;
  onClose(): void;
}

// A failed save leaves the stored value in force; the control shows it again after the next refresh.
function save(partial: Partial<AppSettings>): void {
  void useSettingsStore
    .getState()
    .update(partial)
    .catch(() => undefined);
}

const help = "text-[11px] leading-relaxed text-muted-foreground";

export function SettingsDialog({ open, onClose }: SettingsDialogProps) {
  const stored = useSettingsStore((s) => s.settings);
  const [folder, setFolder] = useState(stored.defaultOutputFolder ?? "");
  // Why the folder last chosen was not taken (nothing could be written there); cleared by the next choice.
  const [folderError, setFolderError] = useState<string | null>(null);
  const [backends, setBackends] = useState<HwBackendInfo[] | null>(null);
  const [redetecting, setRedetecting] = useState(false);
  // The focus enters at Browse: the read-only folder field before it would show its text selected.
  const browseButton = useRef<HTMLButtonElement>(null);

  useEffect(() => setFolder(stored.defaultOutputFolder ?? ""), [stored.defaultOutputFolder]);

  useEffect(() => {
    if (!open) return;
    let live = true;
    detectHwAccel().then(
      (list) => live && setBackends(list),
      () => live && setBackends([]),
    );
    return () => {
      live = false;
    };
  }, [open]);

  async function browse() {
    let picked: string | null;
    try {
      picked = await openDialog({ directory: true, multiple: false });
    } catch {
      return;
    }
    if (picked === null) return;
    setFolder(picked);
    setFolderError(null);
    try {
      await useSettingsStore.getState().update({ defaultOutputFolder: picked });
    } catch (e) {
      setFolder(useSettingsStore.getState().settings.defaultOutputFolder ?? "");
      setFolderError(toAppError(e).message);
    }
  }

  async function redetect() {
    setRedetecting(true);
    try {
      setBackends(await refreshHwAccel());
    } catch (e) {
      console.error("refreshHwAccel failed", e);
    } finally {
      setRedetecting(false);
    }
  }

  const softwareOnly = stored.hwAccelOverride === "softwareOnly";

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent
        data-testid="settings-dialog"
        initialFocus={browseButton}
        className="flex max-h-[85vh] w-[520px] max-w-[90vw] flex-col gap-0 p-0"
      >
        <div className="border-b px-6 py-4">
          <DialogTitle>Settings</DialogTitle>
          <DialogDescription className="sr-only">Changes are saved as you make them.</DialogDescription>
        </div>
        <div className="min-h-0 flex-1 space-y-6 overflow-y-auto px-6 py-5">
          <Field label="Default output folder" htmlFor="settings-output-folder">
            <div className="flex gap-2">
              <Input
                id="settings-output-folder"
                data-testid="settings-output-folder"
                readOnly
                value={folder}
                placeholder="next to source video (default)"
                title={folder}
                className="font-mono text-xs"
              />
              <Button ref={browseButton} variant="outline" size="field" data-testid="settings-browse-output" onClick={() => void browse()}>
                Browse…
              </Button>
              {folder !== "" && (
                <Button
                  variant="ghost"
                  size="field"
                  data-testid="settings-clear-output"
                  onClick={() => {
                    setFolder("");
                    setFolderError(null);
                    save({ defaultOutputFolder: null });
                  }}
                >
                  Clear
                </Button>
              )}
            </div>
            {folderError !== null && (
              <div role="alert" data-testid="settings-output-folder-error" className="text-xs text-destructive">
                <div className="font-medium">That folder was not chosen.</div>
                <ErrorMessage message={folderError} />
              </div>
            )}
            <p className={help}>Leave empty to write converted files to a `converted/` folder next to each source.</p>
          </Field>

          <Field label="Parallel jobs" htmlFor="settings-parallel-jobs">
            <Select value={String(parallelJobsInForce(stored.parallelJobs))} onValueChange={(v) => save({ parallelJobs: Number(v) })}>
              <SelectTrigger id="settings-parallel-jobs" data-testid="settings-parallel-jobs" className="w-32">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                {PARALLEL_JOB_CHOICES.map((n) => (
                  <SelectItem key={n} value={String(n)}>
                    {n}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
            <p className={help}>Higher values use more CPU. Takes effect the next time Reelmint starts.</p>
          </Field>

          <Field
            label="Hardware acceleration"
            htmlFor="settings-hw-accel"
            aside={
              <Button
                variant="ghost"
                size="xs-tight"
                title="Re-scan for available hardware encoders"
                data-testid="settings-redetect"
                disabled={redetecting}
                onClick={() => void redetect()}
              >
                {redetecting ? (
                  <LoaderCircle className="h-3.5 w-3.5 animate-spin" aria-hidden="true" />
                ) : (
                  <RefreshCw className="h-3.5 w-3.5" aria-hidden="true" />
                )}
                Redetect
              </Button>
            }
          >
            <Select value={stored.hwAccelOverride} onValueChange={(v) => save({ hwAccelOverride: v as HwAccelOverride })}>
              <SelectTrigger id="settings-hw-accel" data-testid="settings-hw-accel">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value="auto">Auto-detect</SelectItem>
                <SelectItem value="softwareOnly">Software only</SelectItem>
              </SelectContent>
            </Select>
            <div className="space-y-2 pt-1">
              <Label htmlFor="forced-hw-backend" className="text-xs text-muted-foreground">
                Force a specific backend
              </Label>
              <Select
                value={stored.forcedHwBackend ?? NO_BACKEND}
                disabled={softwareOnly}
                onValueChange={(v) => save({ forcedHwBackend: forcedBackendFromChoice(v) })}
              >
                <SelectTrigger id="forced-hw-backend" data-testid="forced-hw-backend">
                  <SelectValue placeholder="None (let the system choose)" />
                </SelectTrigger>
                <SelectContent>
                  {FORCED_BACKEND_CHOICES.map((c) => (
                    <SelectItem key={c.value} value={c.value}>
                      {c.label}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
              <p className={help}>
                Overrides per-job <code className="rounded bg-muted px-1 font-mono">Auto</code> with this backend when the codec supports it. Falls
                back to software if not. Has no effect when <strong>Software only</strong> is selected above.
              </p>
            </div>
            {backends !== null && (
              <div className="rounded-md border bg-muted/40 px-3 py-2 text-xs" data-testid="settings-hw-list">
                {backends.length === 0 ? (
                  <span className="italic text-muted-foreground">No hardware encoders detected.</span>
                ) : (
                  backends.map((b) => (
                    <div key={b.backend} className="font-mono">
                      {backendLine(b)}
                    </div>
                  ))
                )}
              </div>
            )}
          </Field>

          <Field label="Theme" htmlFor="settings-theme">
            <Select value={stored.theme} onValueChange={(v) => save({ theme: v as Theme })}>
              <SelectTrigger id="settings-theme" data-testid="settings-theme" className="w-40">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value="system">System</SelectItem>
                <SelectItem value="light">Light</SelectItem>
                <SelectItem value="dark">Dark</SelectItem>
              </SelectContent>
            </Select>
          </Field>

          <div className="flex items-start gap-3">
            <Checkbox
              id="settings-skip-convert-confirm"
              data-testid="settings-skip-convert-confirm"
              checked={stored.skipConvertConfirm}
              onCheckedChange={(checked) => save({ skipConvertConfirm: checked === true })}
              className="mt-0.5"
            />
            <div className="space-y-1">
              <Label htmlFor="settings-skip-convert-confirm">Skip "Start conversion?" dialog</Label>
              <p className={help}>Bypass the pre-conversion confirm step. The encode starts immediately when you click Convert.</p>
            </div>
          </div>

          <AppUpdatesSection />
        </div>
      </DialogContent>
    </Dialog>
  );
}
