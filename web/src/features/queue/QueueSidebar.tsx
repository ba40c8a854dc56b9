import { memo, useCallback, type MouseEvent } from "react";
import { Layers, LoaderCircle } from "lucide-react";
import { Button } from "../../components/ui/button";
import { WindowedList } from "../../components/ui/windowed-list";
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
  onSelect(id: string, event: MouseEvent): void;
  onRemove(id: string): void;
}

// Each row follows only its own video's latest job and its own selection, so a progress event or a click re-renders
// the rows it changes.
const QueueRow = memo(function QueueRow(props: QueueRowProps) {
  const latestJob = useJobsStore((s) => selectLatestJob(s, props.video.id));
  const selected = useVideosStore((s) => s.selectedIds.has(props.video.id));
  return <VideoListItem {...props} selected={selected} latestJob={latestJob} />;
});

const onSelect = (id: string, event: MouseEvent) => useVideosStore.getState().selectVideo(id, clickMode(event));
const onRemove = (id: string) => {
  void useVideosStore
    .getState()
    .removeVideo(id)
    .catch(() => undefined);
};
const estimateRow = () => ROW_ESTIMATE;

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
  noteRender("VideoList");
  const videos = useVideosStore((s) => s.videos);
  const adding = useVideosStore((s) => s.adding > 0);
  const itemKey = useCallback((i: number) => videos[i]?.id ?? i, [videos]);
  const renderItem = useCallback(
    (i: number) => {
      const video = videos[i];
      return video === undefined ? null : <QueueRow video={video} onSelect={onSelect} onRemove={onRemove} />;
    },
    [videos],
  );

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
    <WindowedList count={videos.length} estimateSize={estimateRow} itemKey={itemKey} renderItem={renderItem} overscan={6} data-testid="video-list" />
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
