import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { Pause, Play, RotateCcw, Volume2, VolumeX } from "lucide-react";
import { Button } from "../../components/ui/button";
import { toAssetUrl } from "../../lib/api";
import { atPreviewEnd, needsMove, originalSubLabel, previewPositionFor, sourcePositionFor } from "./previewRules";

interface Props {
  sourcePath: string;
  previewPath: string;
  previewStart: number;
  previewLength: number;
}

type Side = "source" | "preview";

export function SideBySidePlayer({ sourcePath, previewPath, previewStart, previewLength }: Props) {
  const source = useRef<HTMLVideoElement>(null);
  const preview = useRef<HTMLVideoElement>(null);
  // Which player is being moved to match the other, so its own time update does not move the first back.
  const correcting = useRef<Side | null>(null);
  const [playing, setPlaying] = useState(false);
  const [muted, setMuted] = useState<Record<Side, boolean>>({ source: true, preview: true });

  const moveTo = (side: Side, el: HTMLVideoElement, position: number) => {
    correcting.current = side;
    el.currentTime = position;
  };
  // The corrected player has arrived: from now on its own moves are mirrored again.
  const onSeeked = (side: Side) => {
    if (correcting.current === side) correcting.current = null;
  };

  const align = useCallback(() => {
    const s = source.current;
    const p = preview.current;
    if (!s || !p || s.readyState < 1 || p.readyState < 1) return;
    s.currentTime = previewStart;
    p.currentTime = 0;
  }, [previewStart]);

  useEffect(() => align(), [align]);

  const rewind = () => {
    if (source.current) source.current.currentTime = previewStart;
    if (preview.current) preview.current.currentTime = 0;
  };

  const playBoth = () => {
    const s = source.current;
    const p = preview.current;
    if (!s || !p) return;
    if (atPreviewEnd(p.currentTime, previewLength)) rewind();
    void s.play().catch(() => {});
    void p.play().catch(() => {});
    setPlaying(true);
  };

  const pauseBoth = () => {
    source.current?.pause();
    preview.current?.pause();
    setPlaying(false);
  };

  const onSourceTime = () => {
    const s = source.current;
    const p = preview.current;
    if (!s || !p) return;
    if (correcting.current === "preview") return;
    const target = previewPositionFor(s.currentTime, previewStart);
    if (needsMove(p.currentTime, target)) moveTo("preview", p, target);
  };

  const onPreviewTime = () => {
    const s = source.current;
    const p = preview.current;
    if (!s || !p) return;
    if (correcting.current === "source") return;
    const target = sourcePositionFor(p.currentTime, previewStart);
    if (needsMove(s.currentTime, target)) moveTo("source", s, target);
  };

  return (
    <div data-testid="side-by-side" className="grid gap-3">
      <div className="grid grid-cols-2 gap-3">
        <PlayerPane
          label="Original"
          subLabel={originalSubLabel(previewStart, previewLength)}
          src={toAssetUrl(sourcePath)}
          videoRef={source}
          muted={muted.source}
          onToggleMute={() => setMuted((m) => ({ ...m, source: !m.source }))}
          onLoadedMetadata={align}
          onTimeUpdate={onSourceTime}
          onSeeked={() => onSeeked("source")}
          testId="player-source"
        />
        <PlayerPane
          label="Preview (new encode)"
          subLabel="5-sec sample with current settings"
          src={toAssetUrl(previewPath)}
          videoRef={preview}
          muted={muted.preview}
          onToggleMute={() => setMuted((m) => ({ ...m, preview: !m.preview }))}
          onLoadedMetadata={align}
          onTimeUpdate={onPreviewTime}
          onSeeked={() => onSeeked("preview")}
          onEnded={pauseBoth}
          testId="player-preview"
        />
      </div>
      <div className="flex items-center gap-2">
        {playing ? (
          <Button size="sm" onClick={pauseBoth} aria-label="Pause both" data-testid="play-both">
            <Pause className="h-3.5 w-3.5" aria-hidden="true" />
            Pause
          </Button>
        ) : (
          <Button size="sm" onClick={playBoth} aria-label="Play both" data-testid="play-both">
            <Play className="h-3.5 w-3.5" aria-hidden="true" />
            Play both
          </Button>
        )}
        <Button
          size="sm"
          variant="outline"
          aria-label="Restart comparison"
          title="Replay from preview start"
          data-testid="restart-comparison"
          onClick={() => {
            rewind();
            playBoth();
          }}
        >
          <RotateCcw className="h-3.5 w-3.5" aria-hidden="true" />
          Restart
        </Button>
        <span className="ml-auto text-xs text-muted-foreground">seek is mirrored · audio defaults to muted to avoid echo</span>
      </div>
    </div>
  );
}

interface PaneProps {
  label: string;
  subLabel: string;
  src: string;
  videoRef: RefObject<HTMLVideoElement>;
  muted: boolean;
  onToggleMute(): void;
  onLoadedMetadata(): void;
  onTimeUpdate(): void;
  onSeeked(): void;
  onEnded?(): void;
  testId: string;
}

function PlayerPane({ label, subLabel, src, videoRef, muted, onToggleMute, onLoadedMetadata, onTimeUpdate, onSeeked, onEnded, testId }: PaneProps) {
  return (
    <div className="grid gap-2">
      <div className="flex items-end justify-between gap-2">
        <div className="min-w-0">
          <div className="text-sm font-medium">{label}</div>
          <div className="truncate text-xs text-muted-foreground">{subLabel}</div>
        </div>
        <Button variant="ghost" size="xs-tight" aria-label={muted ? "Unmute" : "Mute"} title={muted ? "Unmute" : "Mute"} onClick={onToggleMute}>
          {muted ? <VolumeX className="h-3.5 w-3.5" aria-hidden="true" /> : <Volume2 className="h-3.5 w-3.5" aria-hidden="true" />}
        </Button>
      </div>
      <div className="aspect-video overflow-hidden rounded-lg border bg-black">
        <video
          ref={videoRef}
          data-testid={testId}
          className="h-full w-full object-contain"
          src={src}
          muted={muted}
          controls
          playsInline
          preload="auto"
          onLoadedMetadata={onLoadedMetadata}
          onTimeUpdate={onTimeUpdate}
          onSeeked={onSeeked}
          onEnded={onEnded}
        />
      </div>
    </div>
  );
}
