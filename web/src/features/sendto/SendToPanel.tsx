// The "Send to..." mode of the editor: the destination tiles, the aspect-fit picker, the summary of what will be
// produced and the convert panel that queues one job per pick.
import type { ReactNode } from "react";
import type { Video } from "../../lib/types";
import { fitsOf, picksOf, useSendToStore } from "../../stores/sendToStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { AspectFitPicker } from "./AspectFitPicker";
import { DestinationTile } from "./DestinationTile";
import { destinations } from "./destinations";
import { SendToConvertPanel } from "./SendToConvertPanel";
import { SendToSummary } from "./SendToSummary";

/** The mode's column: the destinations, then `trim` (the editor's trim card), then the convert panel. */
export function SendToPanel({ video, trim }: { video: Video; trim: ReactNode }) {
  const picked = useSendToStore((s) => picksOf(s, video.id));
  const fits = useSendToStore((s) => fitsOf(s, video.id));
  const toggle = useSendToStore((s) => s.toggleDestination);
  const setFit = useSendToStore((s) => s.setFit);
  const defaultOutputFolder = useSettingsStore((s) => s.settings.defaultOutputFolder);
  return (
    <div className="space-y-4" data-testid="sendto-panel" data-video-id={video.id}>
      <div className="grid grid-cols-2 gap-2 sm:grid-cols-3 lg:grid-cols-4" role="group" aria-label="Destinations">
        {destinations.map((d) => (
          <DestinationTile
            key={d.id}
            destination={d}
            picked={picked.includes(d.id)}
            order={picked.indexOf(d.id) + 1}
            video={video}
            onToggle={() => toggle(video.id, d.id)}
          />
        ))}
      </div>
      {picked.length > 0 && <AspectFitPicker video={video} picked={picked} fits={fits} onFit={(id, fit) => setFit(video.id, id, fit)} />}
      <SendToSummary video={video} picked={picked} fits={fits} />
      {trim}
      <SendToConvertPanel video={video} defaultOutputFolder={defaultOutputFolder} />
    </div>
  );
}
