// The convert panel of the "Send to..." mode: one job per pick, queued together (a single pick is confirmed
// first), with the duration warning and the outcome of the last run.
import { useState } from "react";
import { AlertTriangle, Loader2, Send } from "lucide-react";
import { Button } from "../../components/ui/button";
import { ErrorMessage } from "../../components/ui/error-message";
import type { FitMode, Video } from "../../lib/types";
import { useJobsStore } from "../../stores/jobsStore";
import { fitsOf, picksOf, useSendToStore } from "../../stores/sendToStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { showToast } from "../../stores/toastStore";
import { useVideosStore } from "../../stores/videosStore";
import { ConfirmConversionDialog } from "../preview/ConfirmConversionDialog";
import {
  destinationById,
  destinationOutputPath,
  destinationSizeGuessMb,
  durationWarning,
  exceedsMaxDuration,
  outcomeNotice,
  presetForDestination,
} from "./destinations";

export function SendToConvertPanel({ video, defaultOutputFolder }: { video: Video; defaultOutputFolder: string | null }) {
  const picked = useSendToStore((s) => picksOf(s, video.id));
  const setTrim = useVideosStore((s) => s.setTrim);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const skipConfirm = useSettingsStore((s) => s.settings.skipConvertConfirm);

  const run = async () => {
    setBusy(true);
    setError(null);
    const dests = picked.map(destinationById);
    const fits = fitsOf(useSendToStore.getState(), video.id);
    const outcomes = await useJobsStore.getState().queueJobs(
      dests.map((dest) => ({
        videoId: video.id,
        preset: presetForDestination(video, dest, fits[dest.id] ?? "letterbox"),
        outputPath: destinationOutputPath(video, dest, defaultOutputFolder),
        approve: false,
      })),
    );
    const queued = dests.filter((_, i) => outcomes[i]?.error === null).map((d) => d.name);
    const failed = dests.filter((_, i) => outcomes[i]?.error !== null).map((d) => d.name);
    setBusy(false);
    const notice = outcomeNotice({ queued, failed }, picked.length);
    if (notice.errorBox !== null) setError(notice.errorBox);
    showToast({ variant: notice.variant, title: notice.title, description: notice.description });
  };

  // One pick is confirmed first (unless the user turned that off); several start at once.
  const press = () => {
    if (picked.length === 1 && !skipConfirm) setConfirming(true);
    else void run();
  };
  const firstDest = picked.length === 1 && picked[0] ? destinationById(picked[0]) : null;
  const firstFit: FitMode = firstDest ? (fitsOf(useSendToStore.getState(), video.id)[firstDest.id] ?? "letterbox") : "letterbox";

  const over = picked.map(destinationById).filter((d) => exceedsMaxDuration(video, d));
  const warning = durationWarning(over);
  const single = firstDest ? destinationSizeGuessMb(video, firstDest, firstFit) : null;
  const line =
    picked.length === 0
      ? "Pick a destination above."
      : picked.length === 1
        ? `Single destination · ${single === null ? "size depends on source" : `~${single.toFixed(0)} MB`}`
        : `${picked.length} destinations queued in parallel`;

  return (
    <section className="space-y-3 rounded-lg border bg-card p-4" data-testid="sendto-convert">
      <div>
        <h3 className="text-sm font-semibold">Convert</h3>
        <p className="text-xs text-muted-foreground" data-testid="sendto-convert-line">
          {line}
        </p>
      </div>
      {warning && (
        <div
          className="flex flex-wrap items-center gap-2 rounded-md border border-amber-500/40 bg-amber-500/10 p-2 text-xs"
          data-testid="sendto-duration-warning"
        >
          <AlertTriangle className="h-4 w-4 shrink-0 text-amber-500" aria-hidden="true" />
          <span className="flex-1">
            {warning.lead && <strong>{warning.lead}</strong>}
            {warning.rest}
          </span>
          <Button size="sm" variant="outline" onClick={() => void setTrim(video.id, { startSeconds: 0, endSeconds: warning.firstSeconds })}>
            Use first {warning.firstSeconds}s
          </Button>
        </div>
      )}
      {error && (
        <div
          role="alert"
          className="rounded-md border border-destructive/40 bg-destructive/10 p-2 text-xs text-destructive"
          data-testid="sendto-error"
        >
          <ErrorMessage message={error} />
        </div>
      )}
      <Button className="w-full" disabled={picked.length === 0 || busy} onClick={press} data-testid="sendto-convert-button">
        {busy ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> : <Send className="h-4 w-4" aria-hidden="true" />}
        {picked.length > 1 ? `Convert to ${picked.length} destinations` : "Convert"}
      </Button>
      {firstDest && (
        <ConfirmConversionDialog
          open={confirming}
          video={video}
          config={presetForDestination(video, firstDest, firstFit)}
          outputPath={destinationOutputPath(video, firstDest, defaultOutputFolder)}
          estimatedMb={single}
          estimatedTime={null}
          onConfirm={() => {
            setConfirming(false);
            void run();
          }}
          onCancel={() => setConfirming(false)}
        />
      )}
    </section>
  );
}
