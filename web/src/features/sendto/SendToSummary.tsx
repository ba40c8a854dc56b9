// What the picks will produce: the file name and size guess of one, or the count and total of several.
import type { FitMode, Video } from "../../lib/types";
import { destinationById, destinationFileName, destinationSizeGuessMb, remuxLeavesOut, type Destination } from "./destinations";

export function SendToSummary({ video, picked, fits }: { video: Video; picked: string[]; fits: Record<string, FitMode> }) {
  const dests = picked.map(destinationById);
  const guess = (d: Destination) => destinationSizeGuessMb(video, d, fits[d.id] ?? "letterbox");
  let body;
  if (dests.length === 0) {
    body = <>Pick one or more destinations to convert this video.</>;
  } else if (dests.length === 1 && dests[0]) {
    const mb = guess(dests[0]);
    body = (
      <>
        Will produce <span className="font-mono">{destinationFileName(video, dests[0])}</span> (
        {mb === null ? "size depends on source" : `~${mb.toFixed(0)} MB`}).
      </>
    );
  } else {
    const total = dests.reduce((sum, d) => sum + (guess(d) ?? 0), 0);
    body = (
      <>
        Will produce <strong>{dests.length} files</strong> (~{total.toFixed(0)} MB total):{" "}
        <span className="font-mono">{dests.map((d) => destinationFileName(video, d)).join(", ")}</span>
      </>
    );
  }
  // Said before any job is made: a remux copies every track but those its container cannot hold.
  const leftOut = [...new Set(dests.map((d) => remuxLeavesOut(video, d)).filter((text) => text !== null))];
  return (
    <div className="space-y-1 text-sm text-muted-foreground">
      <p data-testid="sendto-summary">{body}</p>
      {leftOut.map((text) => (
        <p key={text} className="text-xs text-amber-600 dark:text-amber-400" data-testid="sendto-left-out">
          {text}
        </p>
      ))}
    </div>
  );
}
