// The editor of one video: its facts, the two ways to convert it ("Send to..." and the manual editor), its trim
// and the manual preview and conversion. Fetched the first time a video is shown: the start screen has none.
import type { ReactNode } from "react";
import { Badge } from "../../components/ui/badge";
import { formatBytes, formatDuration } from "../../lib/format";
import type { EncodingPreset, Video } from "../../lib/types";
import { useEncodeConfigStore } from "../../stores/encodeConfigStore";
import { useSendToStore } from "../../stores/sendToStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { useVideosStore } from "../../stores/videosStore";
import { PreviewPanel } from "../preview/PreviewPanel";
import { TrimEditor } from "../preview/TrimEditor";
import { SendToPanel } from "../sendto/SendToPanel";
import { AudioSection } from "./AudioSection";
import { ContainerPicker } from "./ContainerPicker";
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

export function VideoEditor({ video, config }: { video: Video; config: EncodingPreset }) {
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
            {/* Keyed by the video so each starts afresh for another one; the keys differ between the two, or React
                takes them for one child and leaves a card of the video shown before, still bound to it. */}
            <TrimEditor key={`trim-${video.id}`} video={video} trim={video.trim} onChange={setTrim} />
            <EstimatePanel video={video} config={config} />
            <PreviewPanel key={`preview-${video.id}`} video={video} config={config} defaultOutputFolder={defaultOutputFolder} />
          </>
        )}
      </div>
    </div>
  );
}
