import { memo, type MouseEvent } from "react";
import { FileVideo2, X } from "lucide-react";
import { Button } from "../../components/ui/button";
import { RowButton } from "../../components/ui/row-button";
import { toAssetUrl } from "../../lib/api";
import { noteRender } from "../../lib/renderProbe";
import type { Job, Video } from "../../lib/types";
import { cn } from "../../lib/utils";
import { isActive } from "../frame/frameRules";
import { JobStatusChip } from "./JobStatusChip";
import { detailsLine, progressPercent, runningLine } from "./queueRules";

export interface VideoListItemProps {
  video: Video;
  selected: boolean;
  latestJob: Job | null;
  onSelect(id: string, event: MouseEvent): void;
  onRemove(id: string): void;
}

function splitExtension(name: string): { head: string; extension: string } {
  const dot = name.lastIndexOf(".");
  return dot > 0 && dot < name.length - 1 ? { head: name.slice(0, dot), extension: name.slice(dot) } : { head: name, extension: "" };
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
  const name = splitExtension(video.filename);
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
            <span className="flex min-w-0 text-xs font-medium" title={video.filename} data-testid="video-name">
              {/* Shortened once, by the layout, to the room the row has: the cut falls before the extension. */}
              <span className="truncate">{name.head}</span>
              <span className="shrink-0">{name.extension}</span>
            </span>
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
