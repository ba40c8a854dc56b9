import { memo, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { FileVideo2, X } from "lucide-react";
import { Button } from "../../components/ui/button";
import { RowButton } from "../../components/ui/row-button";
import { toAssetUrl } from "../../lib/api";
import { noteRender } from "../../lib/renderProbe";
import type { Job, Video } from "../../lib/types";
import { cn } from "../../lib/utils";
import { isActive } from "../frame/frameRules";
import { JobStatusChip } from "./JobStatusChip";
import { detailsLine, fitName, progressPercent, runningLine, splitExtension } from "./queueRules";

export interface VideoListItemProps {
  video: Video;
  selected: boolean;
  latestJob: Job | null;
  onSelect(id: string, event: MouseEvent): void;
  onRemove(id: string): void;
}

// One canvas measures the names of every row.
let measuring: CanvasRenderingContext2D | null = null;
function textWidth(font: string): (text: string) => number {
  measuring ??= document.createElement("canvas").getContext("2d");
  return (text) => {
    if (measuring === null) return 0;
    measuring.font = font;
    return measuring.measureText(text).width;
  };
}

/**
 * The file name, shortened to the room its line leaves beside the status chip: the start of the stem, "…" and the
 * whole extension, the three drawn together (a cut left to the layout put a gap after the "…"). The name is set in
 * its own direction, isolated from the row, so a right-to-left name keeps its beginning in view too.
 */
function VideoName({ filename, status }: { filename: string; status: Job["status"] | null }) {
  const nameRef = useRef<HTMLSpanElement>(null);
  const [fit, setFit] = useState<{ room: number; font: string } | null>(null);
  useLayoutEffect(() => {
    const name = nameRef.current;
    const line = name?.parentElement;
    if (!name || !line) return;
    const measure = () => {
      const others = [...line.children].filter((child) => child !== name);
      const gap = parseFloat(getComputedStyle(line).columnGap) || 0;
      const taken = others.reduce((sum, child) => sum + child.getBoundingClientRect().width + gap, 0);
      // A pixel to spare: the canvas and the layout can round a width apart.
      const room = Math.max(0, line.clientWidth - taken - 1);
      const style = getComputedStyle(name);
      const font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      setFit((now) => (now?.room === room && now.font === font ? now : { room, font }));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(line);
    return () => observer.disconnect();
  }, [status]);
  const shown = useMemo(
    () => (fit === null ? { ...splitExtension(filename), cut: false } : fitName(filename, fit.room, textWidth(fit.font))),
    [filename, fit],
  );
  return (
    <span
      ref={nameRef}
      dir="auto"
      className="min-w-0 overflow-hidden whitespace-nowrap text-xs font-medium"
      title={filename}
      data-testid="video-name"
    >
      {shown.head}
      {shown.cut && "…"}
      <bdi dir="ltr">{shown.extension}</bdi>
    </span>
  );
}

function Thumbnail({ video }: { video: Video }) {
  return (
    <div className="relative h-9 w-16 shrink-0 overflow-hidden rounded bg-muted">
      {video.thumbnailPath !== null ? (
        <img src={toAssetUrl(video.thumbnailPath)} alt="" draggable={false} className="h-full w-full object-cover" data-testid="video-thumbnail" />
      ) : (
        <div className="flex h-full w-full items-center justify-center text-muted-foreground">
          <FileVideo2 className="h-4 w-4" aria-hidden="true" />
        </div>
      )}
      {video.skipPreview && (
        <span
          title="Skip preview enabled"
          className="absolute right-0.5 top-0.5 rounded-sm bg-primary/90 px-0.5 text-[8px] font-semibold leading-tight text-primary-foreground"
        >
          FAST
        </span>
      )}
    </div>
  );
}

function VideoListItemView({ video, selected, latestJob, onSelect, onRemove }: VideoListItemProps) {
  noteRender("VideoListItem");
  const active = latestJob !== null && isActive(latestJob.status);
  const details = detailsLine(video.metadata);
  const [pct, speed, eta] = runningLine(latestJob?.progress);
  return (
    <div
      data-testid="video-list-item"
      data-video-id={video.id}
      data-selected={selected}
      className={cn(
        "group relative flex items-center border-l-2 transition-colors",
        selected ? "border-l-primary bg-accent/60" : "border-l-transparent hover:bg-accent/40",
      )}
    >
      <RowButton variant="inset" aria-pressed={selected} className="min-w-0 flex-1" onClick={(e) => onSelect(video.id, e)}>
        <Thumbnail video={video} />
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-1.5">
            <VideoName filename={video.filename} status={latestJob?.status ?? null} />
            <JobStatusChip status={latestJob?.status ?? null} />
          </div>
          {active ? (
            // Its own layout boundary, one line high as the text would be: the figures change with every progress
            // event, and without it each change laid out the row and everything around it again.
            <div className="mt-0.5 h-[15px] font-mono text-[10px] leading-[15px] text-primary [contain:strict]" data-testid="running-line">
              <span className="font-semibold">{pct}</span> · {speed} · {eta}
            </div>
          ) : (
            details !== null && <div className="mt-0.5 truncate font-mono text-[10px] text-muted-foreground">{details}</div>
          )}
          {active && (
            <div className="mt-1 h-1 overflow-hidden rounded-full bg-muted">
              <div
                className="h-full rounded-full bg-primary transition-[width] duration-300"
                style={{
                  width: `${progressPercent(latestJob.progress)}%`,
                  backgroundImage:
                    "linear-gradient(45deg, rgb(255 255 255 / .18) 25%, transparent 25%, transparent 50%, rgb(255 255 255 / .18) 50%, rgb(255 255 255 / .18) 75%, transparent 75%, transparent)",
                  backgroundSize: "16px 16px",
                  animation: "rmt-stripe 0.7s linear infinite",
                }}
              />
            </div>
          )}
        </div>
      </RowButton>
      <Button
        variant="quiet"
        size="icon-xs"
        // Named for its row: a list of "Remove from queue" buttons tells an assistive tool's user nothing apart.
        aria-label={`Remove ${video.filename} from queue`}
        title="Remove from queue"
        className="mr-1 shrink-0"
        onClick={() => onRemove(video.id)}
      >
        <X className="h-3.5 w-3.5" aria-hidden="true" />
      </Button>
    </div>
  );
}

export const VideoListItem = memo(VideoListItemView);
