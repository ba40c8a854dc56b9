import { useState } from "react";
import { Clapperboard, Loader2, Play, Zap } from "lucide-react";
import { Button } from "../../components/ui/button";
import { ErrorMessage } from "../../components/ui/error-message";
import { Checkbox } from "../../components/ui/checkbox";
import { Label } from "../../components/ui/label";
import { generatePreview, toAssetUrl } from "../../lib/api";
import { toAppError } from "../../lib/errors";
import { formatBytes } from "../../lib/format";
import { convertedOutputPath } from "../../lib/outputPaths";
import type { EncodingPreset, PreviewState, Video } from "../../lib/types";
import { useJobsStore } from "../../stores/jobsStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { useVideosStore } from "../../stores/videosStore";
import { cachedSampleMb, cachedSampleTiming, outputLength } from "../../lib/estimates";
import { useEncodeRuns } from "../../hooks/useEncodeRuns";
import { ConfirmConversionDialog } from "./ConfirmConversionDialog";
import { confirmEstimates, projectedFullText } from "./previewRules";
import { SideBySidePlayer } from "./SideBySidePlayer";

type Action = "approve" | "direct";

/** The clip's length from a header-only request; null when the request fails. */
async function clipBytes(path: string): Promise<number | null> {
  try {
    const response = await fetch(toAssetUrl(path), { method: "HEAD" });
    const length = Number(response.headers.get("content-length"));
    return response.ok && Number.isFinite(length) ? length : null;
  } catch {
    return null;
  }
}

/** The preview, its comparison and the start of a conversion for one video; mount it keyed by the video's id. */
export function PreviewPanel({ video, config, defaultOutputFolder }: { video: Video; config: EncodingPreset; defaultOutputFolder: string | null }) {
  const [preview, setPreview] = useState<PreviewState | null>(null);
  const [previewBytes, setPreviewBytes] = useState<number | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [pending, setPending] = useState<Action | null>(null);
  const runs = useEncodeRuns();
  const skipConfirm = useSettingsStore((s) => s.settings.skipConvertConfirm);
  const skipPreview = video.skipPreview;

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (e) {
      setError(toAppError(e).message);
    } finally {
      setBusy(false);
    }
  };

  const generate = () =>
    run(async () => {
      const result = await generatePreview(video.id, config);
      setPreview(result);
      setPreviewBytes(await clipBytes(result.previewOutputPath));
    });

  const convert = (action: Action) =>
    run(async () => {
      const outputPath = convertedOutputPath(video, config, defaultOutputFolder);
      const plan = { videoId: video.id, preset: config, outputPath, approve: action === "approve" };
      const [outcome] = await useJobsStore.getState().queueJobs([plan]);
      if (outcome !== undefined && outcome.error !== null) throw outcome.error;
    });

  const start = (action: Action) => {
    if (skipConfirm) {
      void convert(action);
      return;
    }
    setPending(action);
    setConfirmOpen(true);
  };

  const estimates = confirmEstimates(video, config, cachedSampleMb(video.id, config), runs, cachedSampleTiming(video.id, config));

  return (
    <section data-testid="preview-panel" className="rounded-xl border bg-card p-4 text-card-foreground shadow-sm">
      <div className="mb-3 flex items-center justify-between gap-2">
        <h3 className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">{skipPreview ? "Convert" : "5-second preview"}</h3>
        <div className="flex items-center gap-2">
          {skipPreview ? (
            <Button size="sm" disabled={busy} onClick={() => start("direct")} data-testid="convert-now">
              {busy ? <Loader2 className="h-3.5 w-3.5 animate-spin" aria-hidden="true" /> : <Zap className="h-3.5 w-3.5" aria-hidden="true" />}
              Convert now
            </Button>
          ) : (
            <>
              <Button size="sm" variant="outline" disabled={busy} onClick={() => void generate()} data-testid="generate-preview">
                {busy ? (
                  <Loader2 className="h-3.5 w-3.5 animate-spin" aria-hidden="true" />
                ) : (
                  <Clapperboard className="h-3.5 w-3.5" aria-hidden="true" />
                )}
                {preview === null ? "Generate" : "Re-preview"}
              </Button>
              {preview !== null && (
                <Button size="sm" disabled={busy} onClick={() => start("approve")} data-testid="approve-convert">
                  <Play className="h-3.5 w-3.5" aria-hidden="true" />
                  Approve &amp; Convert
                </Button>
              )}
            </>
          )}
        </div>
      </div>

      <div className="mb-3 flex items-center gap-2">
        <Checkbox
          id={`skip-preview-${video.id}`}
          data-testid="skip-preview"
          checked={skipPreview}
          onCheckedChange={(c) => {
            useVideosStore
              .getState()
              .setSkipPreview(video.id, c === true)
              .catch((e: unknown) => setError(toAppError(e).message));
          }}
        />
        <Label htmlFor={`skip-preview-${video.id}`} className="font-normal">
          Skip preview for this video (convert directly)
        </Label>
      </div>

      {error !== null && (
        <div
          data-testid="preview-error"
          className="mb-3 rounded-md border border-destructive/40 bg-destructive/10 px-3 py-2 text-sm text-destructive"
        >
          <ErrorMessage message={error} />
        </div>
      )}

      {!skipPreview && preview !== null ? (
        <div className="grid gap-3">
          <SideBySidePlayer
            sourcePath={video.sourcePath}
            previewPath={preview.previewOutputPath}
            previewStart={preview.clipStartSeconds}
            previewLength={preview.clipDurationSeconds}
          />
          <div className="grid grid-cols-2 gap-3 text-sm">
            <div className="rounded-lg border bg-muted/40 px-3 py-2">
              <div className="text-xs text-muted-foreground">Preview size</div>
              <div data-testid="preview-size" className="font-medium tabular-nums">
                {previewBytes === null ? "—" : formatBytes(previewBytes)}
              </div>
            </div>
            <div className="rounded-lg border bg-muted/40 px-3 py-2">
              <div className="text-xs text-muted-foreground">Projected full size</div>
              <div data-testid="projected-size" className="font-medium tabular-nums">
                {projectedFullText(previewBytes, video.metadata === null ? null : outputLength(video), preview.clipDurationSeconds)}
              </div>
            </div>
          </div>
        </div>
      ) : skipPreview ? (
        <p className="text-sm text-muted-foreground">
          Click <strong className="text-foreground">Convert now</strong> to start the conversion immediately. The full encode runs with the settings
          above; no 5-second sample is rendered first.
        </p>
      ) : (
        <p className="text-sm text-muted-foreground">
          Click <strong className="text-foreground">Generate</strong> to render a 5-second preview, then compare it side-by-side with the original
          before committing.
        </p>
      )}

      <ConfirmConversionDialog
        open={confirmOpen}
        video={video}
        config={config}
        outputPath={convertedOutputPath(video, config, defaultOutputFolder)}
        estimatedMb={estimates.sizeMb}
        estimatedTime={estimates.time}
        onConfirm={() => {
          setConfirmOpen(false);
          const action = pending;
          setPending(null);
          if (action !== null) void convert(action);
        }}
        onCancel={() => {
          setConfirmOpen(false);
          setPending(null);
        }}
      />
    </section>
  );
}
