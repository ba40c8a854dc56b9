// The queue workspace's main pane: the first selected video's editor, or a hint while none is selected.
import { useEffect, useMemo } from "react";
import { Clapperboard } from "lucide-react";
import { lazyView } from "../../lib/lazyView";
import { useEncodeConfigStore } from "../../stores/encodeConfigStore";
import { usePresetsStore } from "../../stores/presetsStore";
import { useVideosStore } from "../../stores/videosStore";
import { cloneConfig, seedPreset, shownVideoId } from "./editorRules";

const VideoEditor = lazyView(
  () => import("./VideoEditor"),
  (m) => m.VideoEditor,
);

export function EditorPanel() {
  const videos = useVideosStore((s) => s.videos);
  const selectedIds = useVideosStore((s) => s.selectedIds);
  const presets = usePresetsStore((s) => s.presets);
  const configs = useEncodeConfigStore((s) => s.configsByVideoId);
  const video = useMemo(() => {
    const id = shownVideoId(
      selectedIds,
      videos.map((v) => v.id),
    );
    return id === null ? null : (videos.find((v) => v.id === id) ?? null);
  }, [videos, selectedIds]);
  const config = video === null ? undefined : configs[video.id];

  // A video shown for the first time starts from the first built-in preset.
  useEffect(() => {
    if (video === null || config !== undefined) return;
    const seed = seedPreset(presets);
    if (seed !== null) useEncodeConfigStore.getState().setConfig(video.id, cloneConfig(seed));
  }, [video, config, presets]);

  if (video === null) {
    return (
      <div data-testid="editor-empty" className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center">
        <div className="flex h-14 w-14 items-center justify-center rounded-2xl border bg-card">
          <Clapperboard className="h-6 w-6 text-muted-foreground" aria-hidden="true" />
        </div>
        <div className="text-sm font-medium">No video selected</div>
        <p className="max-w-sm text-xs text-muted-foreground">
          Drop files into the sidebar — or pick a video from the queue — to configure encoding settings and start a conversion.
        </p>
        <p className="text-xs text-muted-foreground/80">Send to a destination, or fine-tune the encode manually</p>
      </div>
    );
  }
  if (config === undefined) {
    return (
      <div data-testid="editor-loading" className="flex h-full items-center justify-center text-sm text-muted-foreground">
        Loading…
      </div>
    );
  }
  return <VideoEditor video={video} config={config} />;
}
