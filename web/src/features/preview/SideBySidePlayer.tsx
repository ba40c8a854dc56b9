import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { Pause, Play, RotateCcw, Volume2, VolumeX } from "lucide-react";
import { Button } from "../../components/ui/button";
import { toAssetUrl } from "../../lib/api";
import { atPreviewEnd, needsMove, originalSubLabel, previewPositionFor, previewSubLabel, sourcePositionFor } from "./previewRules";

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
  // Where each player was last sent to match the other: its arrival there is not a move of its own to pass back.
  // Kept per player and settled by that player's own arrival, so one seek that never ends cannot stop the other
  // player's moves from being followed.
  const sentTo = useRef<Record<Side, number | null>>({ source: null, preview: null });
  const [playing, setPlaying] = useState(false);
  const [muted, setMuted] = useState<Record<Side, boolean>>({ source: true, preview: true });

  const players = (): Record<Side, HTMLVideoElement> | null =>
    source.current && preview.current ? { source: source.current, preview: preview.current } : null;

  const moveTo = (side: Side, el: HTMLVideoElement, position: number) => {
    sentTo.current[side] = position;
    el.currentTime = position;
  };

  // Brings the other player to the moment this one shows. A player still on its way somewhere is left alone: its
  // position is where it is going, not yet what it shows.
  const follow = (side: Side) => {
    const both = players();
    if (!both || both[side].seeking) return;
    const other: Side = side === "source" ? "preview" : "source";
    const position = both[side].currentTime;
    const target = side === "source" ? previewPositionFor(position, previewStart) : sourcePositionFor(position, previewStart);
    if (needsMove(both[other].currentTime, target)) moveTo(other, both[other], target);
  };

  const onSeeked = (side: Side) => {
    const el = players()?.[side];
    if (!el) return;
    const sent = sentTo.current[side];
    sentTo.current[side] = null;
    // Arrived where it was sent: nothing to pass on. Anywhere else, the user moved it meanwhile.
    if (sent !== null && !needsMove(el.currentTime, sent)) return;
    follow(side);
  };

  const align = useCallback(() => {
    const s = source.current;
    const p = preview.current;
    if (!s || !p || s.readyState < 1 || p.readyState < 1) return;
    sentTo.current = { source: previewStart, preview: 0 };
    s.currentTime = previewStart;
    p.currentTime = 0;
  }, [previewStart]);

  useEffect(() => align(), [align]);

  const rewind = () => {
    const both = players();
    if (!both) return;
    moveTo("source", both.source, previewStart);
    moveTo("preview", both.preview, 0);
  };

  const playBoth = () => {
    const both = players();
    if (!both) return;
    if (atPreviewEnd(both.preview.currentTime, previewLength)) rewind();
    void both.source.play().catch(() => {});
    void both.preview.play().catch(() => {});
    setPlaying(true);
  };

  const pauseBoth = () => {
    source.current?.pause();
    preview.current?.pause();
    setPlaying(false);
  };

  // At its end a player is rewound at once, with the other: the web view's player left standing at the end of its
  // media never finishes a later seek, so neither the seek bar nor the mirroring would work after a first play.
  const onEnded = () => {
    pauseBoth();
    rewind();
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
          onTimeUpdate={() => follow("source")}
          onSeeked={() => onSeeked("source")}
          onEnded={onEnded}
          testId="player-source"
        />
        <PlayerPane
          label="Preview (new encode)"
          subLabel={previewSubLabel(previewLength)}
          src={toAssetUrl(previewPath)}
          videoRef={preview}
          muted={muted.preview}
          onToggleMute={() => setMuted((m) => ({ ...m, preview: !m.preview }))}
          onLoadedMetadata={align}
          onTimeUpdate={() => follow("preview")}
          onSeeked={() => onSeeked("preview")}
          onEnded={onEnded}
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
