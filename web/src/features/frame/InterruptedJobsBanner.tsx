import { useEffect, useMemo, useState } from "react";
import { CircleAlert, RotateCw, X } from "lucide-react";
import { Button } from "../../components/ui/button";
import { getPreviousRunStart } from "../../lib/api";
import { lastShutdownJobs } from "../../lib/jobTally";
import { useJobsStore } from "../../stores/jobsStore";
import { interruptedDetail, interruptedLine } from "./frameRules";

export function InterruptedJobsBanner() {
  // The store keeps this list as it was while other jobs move, so their progress does not re-render the banner.
  const allInterrupted = useJobsStore((s) => s.interrupted);
  const requeue = useJobsStore((s) => s.requeue);
  const [dismissed, setDismissed] = useState(false);
  const [busy, setBusy] = useState(false);
  // When the previous run started: only jobs interrupted after it are the last shutdown's. Nothing is shown
  // until it is known, so an older interruption never flashes up.
  const [since, setSince] = useState<string | null | undefined>(undefined);

  useEffect(() => {
    let current = true;
    getPreviousRunStart().then(
      (s) => current && setSince(s),
      () => current && setSince(null),
    );
    return () => {
      current = false;
    };
  }, []);

  const interrupted = useMemo(() => (since === undefined ? [] : lastShutdownJobs(allInterrupted, since)), [allInterrupted, since]);

  if (dismissed || interrupted.length === 0) return null;

  async function requeueAll() {
    setBusy(true);
    for (const job of interrupted) {
      try {
        await requeue(job.id);
      } catch {
        // the others still get their turn
      }
    }
    setBusy(false);
  }

  return (
    <div data-testid="interrupted-banner" className="flex shrink-0 items-center gap-3 border-b border-warning/40 bg-warning/10 px-5 py-2">
      <CircleAlert className="h-4 w-4 shrink-0 text-warning" aria-hidden="true" />
      <div className="min-w-0 flex-1">
        <div className="text-sm font-medium">{interruptedLine(interrupted.length)}</div>
        <div className="text-xs text-muted-foreground">{interruptedDetail(interrupted.length)}</div>
      </div>
      <Button size="sm" variant="outline" disabled={busy} onClick={() => void requeueAll()}>
        <RotateCw className="h-3.5 w-3.5" aria-hidden="true" />
        Requeue {interrupted.length}
      </Button>
      <Button size="icon-sm" variant="ghost" aria-label="Dismiss" title="Dismiss" onClick={() => setDismissed(true)}>
        <X className="h-4 w-4" aria-hidden="true" />
      </Button>
    </div>
  );
}
