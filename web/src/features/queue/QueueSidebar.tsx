import { memo, useCallback, useState, type MouseEvent } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { Layers, LoaderCircle } from "lucide-react";
import { Button } from "../../components/ui/button";
import { ScrollArea } from "../../components/ui/scroll-area";
import { noteRender } from "../../lib/renderProbe";
import type { Video } from "../../lib/types";
import { useEncodeConfigStore } from "../../stores/encodeConfigStore";
import { selectLatestJob, useJobsStore } from "../../stores/jobsStore";
import { useVideosStore } from "../../stores/videosStore";
import { DropZone } from "./DropZone";
import { VideoListItem } from "./VideoListItem";
import { addingLine } from "./addRules";
import { convertAllState } from "../editor/convertAllRules";
import { clearTooltip, clickMode, completedCount, videoCountLabel } from "./queueRules";

// The height of a row without a running line. Each row is measured once drawn; an estimate that matches most rows
// spares the list a second layout pass for every row that scrolls into view.
const ROW_ESTIMATE = 52;

interface QueueRowProps {
  video: Video;
  selected: boolean;
  onSelect(id: string, event: MouseEvent): void;
  onRemove(id: string): void;
}

// Each row follows only its own video's latest job, so a progress event re-renders one row.
const QueueRow = memo(function QueueRow(props: QueueRowProps) {
  const latestJob = useJobsStore((s) => selectLatestJob(s, props.video.id));
  return <VideoListItem {...props} latestJob={latestJob} />;
});

interface VirtualRowsProps {
  videos: Video[];
  viewport: HTMLDivElement;
}

// The rows in view and a few beyond, redrawn as the list scrolls. Kept apart from the scroll area so that a scroll
// re-renders only this, not the scroll area's own parts.
function VirtualRows({ videos, viewport }: VirtualRowsProps) {
  noteRender("VideoList");
  const selectedIds = useVideosStore((s) => s.selectedIds);

  const onSelect = useCallback((id: string, event: MouseEvent) => {
    useVideosStore.getState().selectVideo(id, clickMode(event));
  }, []);
  const onRemove = useCallback((id: string) => {
    void useVideosStore
      .getState()
      .removeVideo(id)
      .catch(() => undefined);
  }, []);

  const virtualizer = useVirtualizer({
    count: videos.length,
    getScrollElement: () => viewport,
    estimateSize: () => ROW_ESTIMATE,
    getItemKey: (i) => videos[i]?.id ?? i,
    overscan: 6,
  });

  return (
    <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
      {virtualizer.getVirtualItems().map((item) => {
        const video = videos[item.index];
        if (video === undefined) return null;
        return (
          <div
            key={item.key}
            data-index={item.index}
            ref={virtualizer.measureElement}
            style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${item.start}px)` }}
          >
            <QueueRow video={video} selected={selectedIds.has(video.id)} onSelect={onSelect} onRemove={onRemove} />
          </div>
        );
      })}
    </div>
  );
}

/** While dropped or picked files are being probed, before their rows can be listed. */
function AddingLine() {
  const adding = useVideosStore((s) => s.adding);
  if (adding === 0) return null;
  return (
    <div
      role="status"
      data-testid="adding-videos"
      className="flex shrink-0 items-center gap-2 border-t bg-primary/5 px-3 py-2 text-xs text-muted-foreground"
    >
      <LoaderCircle className="h-3.5 w-3.5 animate-spin text-primary" aria-hidden="true" />
      {addingLine(adding)}
    </div>
  );
}

function VideoList() {
  const videos = useVideosStore((s) => s.videos);
  const adding = useVideosStore((s) => s.adding > 0);
  // Held as state, so the rows mount once the scrolling element exists and are handed it directly.
  const [viewport, setViewport] = useState<HTMLDivElement | null>(null);

  if (videos.length === 0 && adding) return <div className="flex-1" />;
  if (videos.length === 0) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-1 px-6 text-center">
        <div className="text-sm text-muted-foreground">No videos yet.</div>
        <div className="text-xs text-muted-foreground/70">Drop files above to begin.</div>
      </div>
    );
  }

  return (
    <ScrollArea className="min-h-0 flex-1" viewportRef={setViewport} data-testid="video-list">
      {viewport !== null && <VirtualRows videos={videos} viewport={viewport} />}
    </ScrollArea>
  );
}

function QueueHeader() {
  const count = useVideosStore((s) => s.videos.length);
  return (
    <div className="flex h-9 shrink-0 items-center justify-between border-t px-3">
      <div className="flex items-center gap-1.5 text-[10px] font-semibold uppercase tracking-wider text-muted-foreground">
        <Layers className="h-3.5 w-3.5" aria-hidden="true" />
        Queue
      </div>
      {count > 0 && (
        <span className="font-mono text-[10px] text-muted-foreground" data-testid="video-count">
          {videoCountLabel(count)}
        </span>
      )}
    </div>
  );
}

function QueueFooter({ onConvertAll }: { onConvertAll(): unknown }) {
  const videos = useVideosStore((s) => s.videos);
  const configs = useEncodeConfigStore((s) => s.configsByVideoId);
  const convert = convertAllState(
    videos.map((v) => v.id),
    (id) => configs[id] !== undefined,
  );
  const completed = useJobsStore((s) => completedCount(s.tally));

  async function clearCompleted() {
    const { jobs, remove } = useJobsStore.getState();
    for (const job of jobs.filter((j) => j.status === "completed")) {
      try {
        await remove(job.id);
      } catch {
        // skipped; it stays listed after the refresh
      }
    }
  }

  return (
    <div className="flex shrink-0 gap-2 border-t p-3">
      {/* The tooltips sit on wrappers: a disabled button gets no pointer events, so it could not show its own. */}
      <span className="flex flex-1" title={convert.tooltip} data-testid="convert-all-wrapper">
        <Button size="sm" className="flex-1 font-semibold" disabled={!convert.enabled} onClick={() => void onConvertAll()}>
          Convert All
        </Button>
      </span>
      <span className="flex" title={clearTooltip(completed)}>
        <Button variant="outline" size="sm" disabled={completed === 0} onClick={() => void clearCompleted()}>
          Clear ({completed})
        </Button>
      </span>
    </div>
  );
}

export function QueueSidebar({ onConvertAll }: { onConvertAll(): unknown }) {
  return (
    <aside data-testid="queue-sidebar" className="flex h-full w-72 shrink-0 flex-col border-r bg-card">
      <DropZone />
      <QueueHeader />
      <AddingLine />
      <VideoList />
      <QueueFooter onConvertAll={onConvertAll} />
    </aside>
  );
}
