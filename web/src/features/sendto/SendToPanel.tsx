// The "Send to..." mode of the editor: the destination tiles, the aspect-fit picker, the summary of what will be
// produced and the convert panel that queues one job per pick.
import { useState, type ReactNode } from "react";
import {
  AlertTriangle,
  Globe,
  Hash,
  Instagram,
  Loader2,
  Mail,
  MessageCircle,
  MessageSquare,
  Music,
  Play,
  Send,
  Slack,
  Youtube,
  type LucideIcon,
} from "lucide-react";
import { Button } from "../../components/ui/button";
import { ErrorMessage } from "../../components/ui/error-message";
import { ToggleCard } from "../../components/ui/toggle-card";
import { accentProperties } from "../../lib/accent";
import type { FitMode, Video } from "../../lib/types";
import { cn } from "../../lib/utils";
import { useJobsStore } from "../../stores/jobsStore";
import { fitsOf, picksOf, useSendToStore } from "../../stores/sendToStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { showToast } from "../../stores/toastStore";
import { useVideosStore } from "../../stores/videosStore";
import { ConfirmConversionDialog } from "../preview/ConfirmConversionDialog";
import { codecDisplayName } from "../editor/editorRules";
import {
  aspectDiffers,
  destinationById,
  destinationFileName,
  destinationOutputPath,
  destinations,
  destinationSizeGuessMb,
  durationWarning,
  exceedsMaxDuration,
  outcomeNotice,
  pickPlan,
  presetForDestination,
  type Destination,
} from "./destinations";

// A destination's accent in whichever theme is on, moved where needed to stand out from the card (see accent.ts).
const brandText = "text-[color:var(--brand)] dark:text-[color:var(--brand-dark)]";

const icons: Record<string, LucideIcon> = { MessageCircle, Hash, MessageSquare, Mail, Instagram, Music, Youtube, Play, Globe, Slack };

function DestinationTile({
  destination,
  picked,
  order,
  video,
  onToggle,
}: {
  destination: Destination;
  picked: boolean;
  order: number;
  video: Video;
  onToggle: () => void;
}) {
  const Icon = icons[destination.icon] ?? Globe;
  const plan = pickPlan(video, destination);
  const tooLong = !picked && exceedsMaxDuration(video, destination);
  return (
    <ToggleCard
      variant="tinted"
      checked={picked}
      aria-label={destination.name}
      title={destination.blurb}
      data-testid={`dest-${destination.id}`}
      onClick={onToggle}
      className="h-[88px] justify-between p-2.5"
    >
      <div className="flex items-start justify-between">
        <span
          data-testid={`dest-icon-${destination.id}`}
          className={cn(
            "flex h-7 w-7 items-center justify-center rounded-md border",
            brandText,
            "border-[color:var(--brand-edge)] bg-[color:var(--brand-tint)] dark:border-[color:var(--brand-dark-edge)] dark:bg-[color:var(--brand-dark-tint)]",
          )}
          style={accentProperties(destination.accent)}
        >
          <Icon className="h-4 w-4" aria-hidden="true" />
        </span>
        {/* The tag sits up here, where it never shortens the destination's name. */}
        <span className="flex items-center gap-1.5">
          {plan !== "encode" && (
            <span
              data-testid={`dest-remux-${destination.id}`}
              title={
                plan === "remux"
                  ? "Source already fits — will remux (no re-encode, no quality loss)"
                  : `The video already fits and is copied unchanged; its ${codecDisplayName(video.metadata?.audioCodec ?? "")} audio can't go in ${destination.container.toUpperCase()} and is encoded to AAC`
              }
              className="whitespace-nowrap rounded bg-emerald-500/15 px-1 text-[10px] font-medium text-emerald-600 dark:text-emerald-400"
            >
              {plan === "remux" ? "remux" : "remux video"}
            </span>
          )}
          {picked ? (
            <span
              data-testid={`dest-order-${destination.id}`}
              className="flex h-5 w-5 items-center justify-center rounded-full bg-primary text-[11px] font-semibold text-primary-foreground"
            >
              {order}
            </span>
          ) : (
            tooLong && (
              <span role="img" aria-label="Source exceeds destination's max duration" title="Source exceeds destination's max duration">
                <AlertTriangle className="h-4 w-4 text-amber-500" aria-hidden="true" />
              </span>
            )
          )}
        </span>
      </div>
      <div className="min-w-0">
        <div className="truncate text-sm font-semibold">{destination.name}</div>
        <div className="truncate font-mono text-[11px] text-muted-foreground">{destination.shortInfo}</div>
      </div>
    </ToggleCard>
  );
}

const fitTips: Record<FitMode, string> = {
  letterbox: "Fit inside the frame; bars fill the rest.",
  crop: "Crop the centre to fit the frame.",
  squish: "Stretch to fit. Distorts the image.",
};
const fitModes: FitMode[] = ["letterbox", "crop", "squish"];

function AspectFitPicker({
  video,
  picked,
  fits,
  onFit,
}: {
  video: Video;
  picked: string[];
  fits: Record<string, FitMode>;
  onFit: (id: string, fit: FitMode) => void;
}) {
  const rows = picked.map(destinationById).filter((d) => aspectDiffers(video, d));
  if (rows.length === 0) return null;
  return (
    <section className="space-y-2 rounded-lg border p-3" data-testid="aspect-fit">
      <h3 className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">Aspect fit</h3>
      {rows.map((d) => {
        const current = fits[d.id] ?? "letterbox";
        return (
          <div key={d.id} className="flex flex-wrap items-center gap-2">
            <span className={cn("min-w-28 text-sm font-medium", brandText)} style={accentProperties(d.accent)}>
              {d.name}
            </span>
            {fitModes.map((fit) => (
              <Button
                key={fit}
                size="sm"
                variant={current === fit ? "default" : "outline"}
                aria-pressed={current === fit}
                aria-label={`${d.name} ${fit} aspect fit`}
                title={fitTips[fit]}
                data-testid={`fit-${d.id}-${fit}`}
                onClick={() => onFit(d.id, fit)}
              >
                {fit.charAt(0).toUpperCase() + fit.slice(1)}
              </Button>
            ))}
          </div>
        );
      })}
    </section>
  );
}

function SendToSummary({ video, picked, fits }: { video: Video; picked: string[]; fits: Record<string, FitMode> }) {
  const dests = picked.map(destinationById);
  const guess = (d: Destination) => destinationSizeGuessMb(video, d, fits[d.id] ?? "letterbox");
  let body;
  if (dests.length === 0) {
    body = <>Pick one or more destinations to convert this video.</>;
  } else if (dests.length === 1 && dests[0]) {
    const mb = guess(dests[0]);
    body = (
      <>
        Will produce <span className="font-mono">{destinationFileName(video, dests[0])}</span> (
        {mb === null ? "size depends on source" : `~${mb.toFixed(0)} MB`}).
      </>
    );
  } else {
    const total = dests.reduce((sum, d) => sum + (guess(d) ?? 0), 0);
    body = (
      <>
        Will produce <strong>{dests.length} files</strong> (~{total.toFixed(0)} MB total):{" "}
        <span className="font-mono">{dests.map((d) => destinationFileName(video, d)).join(", ")}</span>
      </>
    );
  }
  return (
    <div className="space-y-1 text-sm text-muted-foreground" data-testid="sendto-summary">
      <p>{body}</p>
    </div>
  );
}

function SendToConvertPanel({ video, defaultOutputFolder }: { video: Video; defaultOutputFolder: string | null }) {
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

/** The mode's column: the destinations, then `trim` (the editor's trim card), then the convert panel. */
export function SendToPanel({ video, trim }: { video: Video; trim: ReactNode }) {
  const picked = useSendToStore((s) => picksOf(s, video.id));
  const fits = useSendToStore((s) => fitsOf(s, video.id));
  const toggle = useSendToStore((s) => s.toggleDestination);
  const setFit = useSendToStore((s) => s.setFit);
  const defaultOutputFolder = useSettingsStore((s) => s.settings.defaultOutputFolder);
  return (
    <div className="space-y-4" data-testid="sendto-panel" data-video-id={video.id}>
      <div className="grid grid-cols-2 gap-2 sm:grid-cols-3 lg:grid-cols-4" role="group" aria-label="Destinations">
        {destinations.map((d) => (
          <DestinationTile
            key={d.id}
            destination={d}
            picked={picked.includes(d.id)}
            order={picked.indexOf(d.id) + 1}
            video={video}
            onToggle={() => toggle(video.id, d.id)}
          />
        ))}
      </div>
      {picked.length > 0 && <AspectFitPicker video={video} picked={picked} fits={fits} onFit={(id, fit) => setFit(video.id, id, fit)} />}
      <SendToSummary video={video} picked={picked} fits={fits} />
      {trim}
      <SendToConvertPanel video={video} defaultOutputFolder={defaultOutputFolder} />
    </div>
  );
}
