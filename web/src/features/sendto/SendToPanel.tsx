// PLACEHOLDER for the send-to issue: the destinations grid, fit picker, summary and
// convert panel for one video. The editor mounts it in its "Send to..." mode;
// replace this file's contents and keep the export.
import type { Video } from "../../lib/types";

export function SendToPanel({ video }: { video: Video }) {
  return (
    <div data-testid="sendto-placeholder" data-video-id={video.id} className="rounded-lg border border-dashed p-4 text-xs text-muted-foreground">
      Destinations for this video will appear here.
    </div>
  );
}
