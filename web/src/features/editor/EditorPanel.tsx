// The queue workspace's main pane: the first selected video, its two ways to convert
// ("Send to..." and the manual editor), its trim and the manual preview and conversion.
import { useEffect, useMemo, type ReactNode } from "react";
import { Clapperboard } from "lucide-react";
import { Badge } from "../../components/ui/badge";
import { formatBytes, formatDuration } from "../../lib/format";
import type { EncodingPreset, Video } from "../../lib/types";
import { useEncodeConfigStore } from "../../stores/encodeConfigStore";
import { usePresetsStore } from "../../stores/presetsStore";
import { useSendToStore } from "../../stores/sendToStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { useVideosStore } from "../../stores/videosStore";
import { PreviewPanel } from "../preview/PreviewPanel";
import { TrimEditor } from "../preview/TrimEditor";
import { SendToPanel } from "../sendto/SendToPanel";
import { AudioSection } from "./AudioSection";
import { ContainerPicker } from "./ContainerPicker";
import { cloneConfig, seedPreset, shownVideoId } from "./editorRules";
import { EstimatePanel } from "./EstimatePanel";
import { EditorSection } from "./Field";
import { ModeTabs } from "./ModeTabs";
import { PresetBar } from "./PresetBar";
import { VideoSection } from "./VideoSection";

function MetaChip({ children, warning }: { children: ReactNode; warning?: boolean }) {
  return (
    <Badge variant={warning ? "warning" : "muted"} className="font-mono font-normal">
      {children}
    </Badge>
  );
}

export function EditorPanel() {
  const videos = useVideosStore((s) => s.videos);
  const selectedIds = useVideosStore((s) => s.selectedIds);
  const presets = usePresetsStore((s) => s.presets);
  const configs = useEncodeConfigStore((s) => s.configsByVideoId);
  const video = useMemo(() => {
    const id = shownVideoId(selectedIds, videos.map((v) => v.id));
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

function VideoEditor({ video, config }: { video: Video; config: EncodingPreset }) {
  const mode = useSendToStore((s) => s.modeByVideo[video.id] ?? "send-to");
  const defaultOutputFolder = useSettingsStore((s) => s.settings.defaultOutputFolder);
  const setConfig = (next: EncodingPreset) => useEncodeConfigStore.getState().setConfig(video.id, next);
  const setTrim = (trim: Video["trim"]) => useVideosStore.getState().setTrim(video.id, trim);
  const m = video.metadata;

  return (
    <div data-testid="editor" className="h-full overflow-y-auto">
      {/* Room below the last card so it can be scrolled clear of the notices in the lower right. */}
      <div className="mx-auto grid max-w-4xl gap-4 p-6 pb-32">
        <div className="grid gap-2">
          <h2 className="truncate text-lg font-semibold" title={video.filename} data-testid="editor-title">
            {video.filename}
          </h2>
          {m !== null && (
            <div className="flex flex-wrap gap-1.5" data-testid="meta-chips">
              <MetaChip>
                {m.width}×{m.height}
              </MetaChip>
              <MetaChip>{formatDuration(m.durationSeconds)}</MetaChip>
              <MetaChip>{m.videoCodec.toUpperCase()}</MetaChip>
              <MetaChip>{formatBytes(m.sizeBytes)}</MetaChip>
              <MetaChip>{m.framerate.toFixed(2)} fps</MetaChip>
              {!m.hasAudio && <MetaChip warning>no audio</MetaChip>}
            </div>
          )}
        </div>
        <div>
          <ModeTabs mode={mode} onChange={(next) => useSendToStore.getState().setMode(video.id, next)} />
        </div>
        {mode === "send-to" ? (
          // Trim comes before the convert panel: the pick, then what part of the video, then Convert.
          <SendToPanel video={video} trim={<TrimEditor key={video.id} video={video} trim={video.trim} onChange={setTrim} />} />
        ) : (
          <>
            <PresetBar config={config} />
            <EditorSection title="Video" testId="section-video">
              <VideoSection config={config} onChange={setConfig} />
            </EditorSection>
            <EditorSection title="Audio" testId="section-audio">
              <AudioSection config={config} onChange={setConfig} />
            </EditorSection>
            <EditorSection title="Container" testId="section-container">
              <ContainerPicker config={config} source={video.metadata} onChange={setConfig} />
            </EditorSection>
            <TrimEditor key={video.id} video={video} trim={video.trim} onChange={setTrim} />
            <EstimatePanel video={video} config={config} />
            <PreviewPanel key={video.id} video={video} config={config} defaultOutputFolder={defaultOutputFolder} />
          </>
        )}
      </div>
    </div>
  );
}
