// PLACEHOLDER for the editor issue: the queue workspace's main area for the selected
// video (encode editor, presets, estimates, trim, preview, conversion confirmation).
// The frame mounts <EditorPanel /> beside the queue sidebar; replace this file's
// contents and keep the export. The send-to panel mounts inside the editor's
// "Send to..." mode (see SendToPanel).
import { useMemo } from "react";
import { Clapperboard } from "lucide-react";
import { useVideosStore } from "../../stores/videosStore";
import { SendToPanel } from "../sendto/SendToPanel";

export function EditorPanel() {
  const videos = useVideosStore((s) => s.videos);
  const selectedIds = useVideosStore((s) => s.selectedIds);
  const video = useMemo(() => {
    for (const id of selectedIds) {
      const found = videos.find((v) => v.id === id);
      if (found !== undefined) return found;
    }
    return null;
  }, [videos, selectedIds]);

  if (video === null) {
    return (
      <div data-testid="editor-placeholder" className="flex h-full flex-col items-center justify-center gap-3 text-center">
        <div className="flex h-14 w-14 items-center justify-center rounded-2xl border bg-card">
          <Clapperboard className="h-6 w-6 text-muted-foreground" aria-hidden="true" />
        </div>
        <div className="text-sm font-medium">No video selected</div>
        <p className="max-w-xs text-xs text-muted-foreground">Select a video in the queue to configure its conversion.</p>
      </div>
    );
  }
  return (
    <div data-testid="editor-placeholder" className="h-full overflow-auto p-6">
      <h2 className="truncate text-lg font-semibold" title={video.filename}>
        {video.filename}
      </h2>
      <div className="mt-4">
        <SendToPanel video={video} />
      </div>
    </div>
  );
}
