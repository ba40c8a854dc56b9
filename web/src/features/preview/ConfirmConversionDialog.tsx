import { useRef, useState, type ReactNode } from "react";
import { AlertTriangle } from "lucide-react";
import { Button } from "../../components/ui/button";
import { Checkbox } from "../../components/ui/checkbox";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "../../components/ui/dialog";
import { Label } from "../../components/ui/label";
import { useWrittenPath } from "../../hooks/useWrittenPath";
import { fileNameOf, folderOf } from "../../lib/outputPaths";
import type { EncodingPreset, Video } from "../../lib/types";
import { useSettingsStore } from "../../stores/settingsStore";
import type { TimeRange } from "../../lib/estimates";
import { confirmShare, confirmWarnings, describeEncode, describeOutput, estimatedSizeText, estimatedTimeText, sourceSpec } from "./previewRules";

export interface ConfirmConversionDialogProps {
  open: boolean;
  video: Video;
  config: EncodingPreset;
  outputPath: string;
  estimatedMb: number | null;
  estimatedTime: TimeRange | null;
  onConfirm(): void;
  onCancel(): void;
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="grid grid-cols-[7.5rem_1fr] gap-3 py-1.5 text-sm">
      <dt className="text-muted-foreground">{label}</dt>
      <dd className="min-w-0 break-words">{children}</dd>
    </div>
  );
}

export function ConfirmConversionDialog({
  open,
  video,
  config,
  outputPath,
  estimatedMb,
  estimatedTime,
  onConfirm,
  onCancel,
}: ConfirmConversionDialogProps) {
  const [dontAsk, setDontAsk] = useState(false);
  // Enter starts the conversion, as the dialog asks; on the checkbox it did nothing and Space opted out of the dialog.
  const startButton = useRef<HTMLButtonElement>(null);
  const share = confirmShare(video, estimatedMb);
  const warnings = confirmWarnings(config, share);
  const spec = sourceSpec(video);
  const written = useWrittenPath(open, outputPath);
  const folder = folderOf(written);

  const start = async () => {
    if (dontAsk) {
      try {
        await useSettingsStore.getState().update({ skipConvertConfirm: true });
      } catch {
        // the conversion starts anyway; the dialog simply comes back next time
      }
    }
    onConfirm();
  };

  return (
    <Dialog open={open} onOpenChange={(o) => !o && onCancel()}>
      <DialogContent
        data-testid="confirm-conversion"
        closeLabel="Cancel"
        initialFocus={startButton}
        className="z-[70] flex w-[480px] max-w-[90vw] flex-col"
        overlayClassName="z-[70]"
      >
        <DialogHeader className="shrink-0">
          <DialogTitle>Start conversion?</DialogTitle>
          <DialogDescription>One last check before kicking off the encode.</DialogDescription>
        </DialogHeader>
        {/* A long name in a deep folder and the warnings can outgrow a small window: the summary scrolls, the
            buttons stay in view. */}
        <div data-testid="confirm-body" className="-mx-1 grid min-h-0 gap-4 overflow-y-auto px-1">
          <dl className="divide-y rounded-lg border px-3" data-testid="confirm-summary">
            <Row label="Source">{video.filename}</Row>
            {spec !== null && <Row label="Source spec">{spec}</Row>}
            <Row label="Encode">{describeEncode(config)}</Row>
            <Row label="Output">{describeOutput(video, config)}</Row>
            <Row label="Estimated size">{estimatedSizeText(estimatedMb, share)}</Row>
            <Row label="Estimated time">{estimatedTimeText(estimatedTime)}</Row>
            <Row label="Save to">
              <span className="font-mono text-xs" data-testid="confirm-save-to">
                {folder !== "" && <span className="text-muted-foreground">{folder}/</span>}
                <strong className="font-semibold">{fileNameOf(written)}</strong>
              </span>
            </Row>
          </dl>
          {warnings.length > 0 && (
            <div data-testid="confirm-warnings" className="grid gap-1.5 rounded-lg border border-warning/40 bg-warning/10 p-3 text-sm">
              {warnings.map((w) => (
                <div key={w} className="flex items-start gap-2">
                  <AlertTriangle className="mt-0.5 h-4 w-4 shrink-0 text-warning" aria-hidden="true" />
                  <span>{w}</span>
                </div>
              ))}
            </div>
          )}
          <div className="flex items-center gap-2">
            <Checkbox id="dont-ask-again" data-testid="dont-ask-again" checked={dontAsk} onCheckedChange={(c) => setDontAsk(c === true)} />
            <Label htmlFor="dont-ask-again" className="font-normal">
              Don't ask again (you can re-enable in Settings)
            </Label>
          </div>
        </div>
        <DialogFooter className="shrink-0">
          <Button variant="outline" onClick={onCancel} data-testid="confirm-cancel">
            Cancel
          </Button>
          <Button ref={startButton} onClick={() => void start()} data-testid="confirm-start">
            Start conversion
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
