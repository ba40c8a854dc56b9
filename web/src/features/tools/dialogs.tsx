// The three smart-action dialogs. Their choices and last error live in toolChoicesStore, so they are still there
// when a dialog opens again, also for another video, until the page is closed.
import { useEffect, useState } from "react";
import { AudioLines, Gauge, Image } from "lucide-react";
import { Checkbox } from "../../components/ui/checkbox";
import { Slider } from "../../components/ui/slider";
import { changeSpeed, extractAudio, gifSizeEstimate, makeGif } from "../../lib/api";
import { toAppError } from "../../lib/errors";
import { noticeName } from "../../lib/notices";
import { openOutput, revealOutput } from "../../lib/outputActions";
import type { Video } from "../../lib/types";
import { showToast } from "../../stores/toastStore";
import { useToolChoicesStore, type ToolChoices } from "../../stores/toolChoicesStore";
import { DialogField, OptionChip, OutputPath, SmartActionDialog } from "./SmartActionDialog";
import {
  audioOutputPath,
  capitalise,
  extractBitrateChoices,
  extractChannels,
  extractFormats,
  formatGifEstimate,
  gifEstimateKey,
  gifFpsChoices,
  gifOutputPath,
  gifQualities,
  gifWidthChoices,
  newDurationText,
  snapSpeed,
  SPEED_MAX,
  SPEED_MIN,
  SPEED_STEP,
  speedChoices,
  speedOutputPath,
  trimNote,
} from "./toolRules";

interface DialogProps {
  open: boolean;
  video: Video | null;
  defaultOutputFolder: string | null;
  onClose: () => void;
}

/** Runs one action: busy while the command runs; a success closes with a notice, a failure stays in the box. */
function useAction(key: keyof ToolChoices, success: string, onClose: () => void) {
  const [busy, setBusy] = useState(false);
  const patch = useToolChoicesStore((s) => s.patch);
  const run = async (call: () => Promise<string>) => {
    setBusy(true);
    patch(key, { error: null });
    try {
      const path = await call();
      showToast({
        variant: "success",
        title: success,
        description: `Saved as ${noticeName(path)}`,
        actionLabel: "Open",
        onAction: () => openOutput(path),
        secondaryActionLabel: "Reveal",
        onSecondaryAction: () => revealOutput(path),
      });
      setBusy(false);
      onClose();
    } catch (e) {
      patch(key, { error: toAppError(e).message });
      setBusy(false);
    }
  };
  return { busy, run };
}

export function ExtractAudioDialog({ open, video, defaultOutputFolder, onClose }: DialogProps) {
  const c = useToolChoicesStore((s) => s.audio);
  const patch = useToolChoicesStore((s) => s.patch);
  const { busy, run } = useAction("audio", "Audio extracted", onClose);
  if (!video) return null;
  const noAudio = !video.metadata?.hasAudio;
  const outputPath = audioOutputPath(video, c.format, defaultOutputFolder);
  const note = trimNote(video);
  return (
    <SmartActionDialog
      testId="extract-audio-dialog"
      open={open}
      onClose={onClose}
      title="Extract audio"
      subtitle={video.filename}
      busy={busy}
      error={c.error}
      primaryLabel="Extract"
      primaryIcon={AudioLines}
      primaryDisabled={noAudio}
      onPrimary={() => void run(() => extractAudio(video.id, { format: c.format, bitrateKbps: c.bitrateKbps, channels: c.channels, outputPath }))}
    >
      {noAudio && (
        <p className="rounded-md border border-amber-500/40 bg-amber-500/10 p-2 text-xs">This video has no audio track. Nothing to extract.</p>
      )}
      <DialogField label="Format">
        <div className="flex flex-wrap gap-1.5">
          {extractFormats.map((f) => (
            <OptionChip key={f} active={c.format === f} onClick={() => patch("audio", { format: f })} testId={`audio-format-${f}`}>
              {f.toUpperCase()}
            </OptionChip>
          ))}
        </div>
      </DialogField>
      {c.format !== "wav" && (
        <DialogField label="Bitrate">
          <div className="flex flex-wrap gap-1.5" data-testid="audio-bitrate">
            {extractBitrateChoices.map((b) => (
              <OptionChip key={b} active={c.bitrateKbps === b} onClick={() => patch("audio", { bitrateKbps: b })} testId={`audio-bitrate-${b}`}>
                {b} kbps
              </OptionChip>
            ))}
          </div>
        </DialogField>
      )}
      <DialogField label="Channels">
        <div className="flex flex-wrap gap-1.5">
          {extractChannels.map((ch) => (
            <OptionChip key={ch} active={c.channels === ch} onClick={() => patch("audio", { channels: ch })} testId={`audio-channels-${ch}`}>
              {capitalise(ch)}
            </OptionChip>
          ))}
        </div>
      </DialogField>
      {note && <p className="text-xs text-muted-foreground">{note}</p>}
      <OutputPath path={outputPath} />
    </SmartActionDialog>
  );
}

// GIF sizes measured while the page is open, by `gifEstimateKey`: bytes, or null when the sample failed.
const gifEstimates = new Map<string, number | null>();

// Choices clicked through quickly are left alone this long before a sample GIF is made.
const GIF_SAMPLE_DELAY_MS = 400;

/**
 * The size of the GIF the open dialog would make: a short sample GIF made by the back end and
 * extrapolated. Undefined while it is being measured, null when it could not be.
 */
function useGifEstimate(open: boolean, video: Video | null, c: ToolChoices["gif"], outputPath: string): number | null | undefined {
  const key = video ? gifEstimateKey(video, c.width, c.fps, c.quality) : null;
  const [, setMeasured] = useState(0);
  useEffect(() => {
    if (!open || video === null || key === null || gifEstimates.has(key)) return;
    let current = true;
    const params = { width: c.width, fps: c.fps, quality: c.quality, loopForever: c.loopForever, outputPath };
    const timer = setTimeout(() => {
      gifSizeEstimate(video.id, params)
        .then((r) => gifEstimates.set(key, r.estimatedBytes))
        .catch(() => gifEstimates.set(key, null))
        .finally(() => current && setMeasured((n) => n + 1));
    }, GIF_SAMPLE_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the key stands for the video, its trim and the choices the size depends on
  }, [open, key]);
  return key === null ? null : gifEstimates.get(key);
}

export function MakeGifDialog({ open, video, defaultOutputFolder, onClose }: DialogProps) {
  const c = useToolChoicesStore((s) => s.gif);
  const patch = useToolChoicesStore((s) => s.patch);
  const { busy, run } = useAction("gif", "GIF created", onClose);
  const outputPath = video ? gifOutputPath(video, defaultOutputFolder) : "";
  const estimate = useGifEstimate(open, video, c, outputPath);
  if (!video) return null;
  return (
    <SmartActionDialog
      testId="make-gif-dialog"
      open={open}
      onClose={onClose}
      title="Make GIF"
      subtitle={video.filename}
      busy={busy}
      error={c.error}
      primaryLabel="Make GIF"
      primaryIcon={Image}
      onPrimary={() => void run(() => makeGif(video.id, { width: c.width, fps: c.fps, quality: c.quality, loopForever: c.loopForever, outputPath }))}
    >
      <DialogField label="Width">
        <div className="flex flex-wrap gap-1.5">
          {gifWidthChoices.map((w) => (
            <OptionChip key={w} active={c.width === w} onClick={() => patch("gif", { width: w })} testId={`gif-width-${w}`}>
              {w}px
            </OptionChip>
          ))}
        </div>
      </DialogField>
      <DialogField label="Framerate">
        <div className="flex flex-wrap gap-1.5">
          {gifFpsChoices.map((f) => (
            <OptionChip key={f} active={c.fps === f} onClick={() => patch("gif", { fps: f })} testId={`gif-fps-${f}`}>
              {f} fps
            </OptionChip>
          ))}
        </div>
      </DialogField>
      <DialogField label="Quality">
        <div className="flex flex-wrap gap-1.5">
          {gifQualities.map((q) => (
            <OptionChip key={q} active={c.quality === q} onClick={() => patch("gif", { quality: q })} testId={`gif-quality-${q}`}>
              {capitalise(q)}
            </OptionChip>
          ))}
        </div>
        <p className="text-[11px] text-muted-foreground">High runs a two-stage palette pass for cleaner colour. Tiny halves the width.</p>
      </DialogField>
      <label className="flex items-center gap-2 text-sm">
        <Checkbox checked={c.loopForever} onCheckedChange={(v) => patch("gif", { loopForever: v === true })} data-testid="gif-loop" />
        Loop forever
      </label>
      {video.metadata && (
        <p className="text-xs text-muted-foreground" data-testid="gif-estimate">
          Estimated size: {estimate === undefined ? "measuring…" : estimate === null ? "unknown" : formatGifEstimate(estimate)}
        </p>
      )}
      <OutputPath path={outputPath} />
    </SmartActionDialog>
  );
}

export function ChangeSpeedDialog({ open, video, defaultOutputFolder, onClose }: DialogProps) {
  const c = useToolChoicesStore((s) => s.speed);
  const patch = useToolChoicesStore((s) => s.patch);
  const { busy, run } = useAction("speed", "Speed change complete", onClose);
  if (!video) return null;
  const hasAudio = video.metadata?.hasAudio === true;
  const outputPath = speedOutputPath(video, c.multiplier, defaultOutputFolder);
  const duration = newDurationText(video, c.multiplier);
  return (
    <SmartActionDialog
      testId="change-speed-dialog"
      open={open}
      onClose={onClose}
      title="Change speed"
      subtitle={video.filename}
      busy={busy}
      error={c.error}
      primaryLabel="Apply"
      primaryIcon={Gauge}
      onPrimary={() => void run(() => changeSpeed(video.id, { multiplier: c.multiplier, keepAudio: c.keepAudio && hasAudio, outputPath }))}
    >
      <DialogField label="Speed">
        <div className="flex flex-wrap gap-1.5">
          {speedChoices.map((m) => (
            <OptionChip key={m} active={c.multiplier === m} onClick={() => patch("speed", { multiplier: m })} testId={`speed-${m}`}>
              {m}×
            </OptionChip>
          ))}
        </div>
      </DialogField>
      <DialogField label="Custom">
        <div className="flex items-center gap-3">
          <Slider
            aria-label="Custom speed"
            min={SPEED_MIN}
            max={SPEED_MAX}
            step={SPEED_STEP}
            value={[c.multiplier]}
            onValueChange={([v]) => v !== undefined && patch("speed", { multiplier: snapSpeed(v) })}
          />
          <span className="w-14 text-right font-mono text-xs" data-testid="speed-value">
            {c.multiplier.toFixed(2)}×
          </span>
        </div>
      </DialogField>
      <label className="flex items-center gap-2 text-sm">
        <Checkbox
          checked={c.keepAudio && hasAudio}
          disabled={!hasAudio}
          onCheckedChange={(v) => patch("speed", { keepAudio: v === true })}
          data-testid="speed-keep-audio"
        />
        Keep audio (pitch-corrected with atempo)
        {!hasAudio && <span className="text-xs text-muted-foreground">(no audio in source)</span>}
      </label>
      {duration && (
        <p className="text-xs text-muted-foreground" data-testid="speed-duration">
          {duration}
        </p>
      )}
      <OutputPath path={outputPath} />
    </SmartActionDialog>
  );
}
