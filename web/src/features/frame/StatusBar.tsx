import { useShallow } from "zustand/react/shallow";
import { noteRender } from "../../lib/renderProbe";
import { cn } from "../../lib/utils";
import { useJobsStore } from "../../stores/jobsStore";
import { statusCounts } from "./frameRules";

function StatusDot({ label, color, pulsing }: { label: string; color: string; pulsing?: boolean }) {
  return (
    <span className="flex items-center gap-1.5" data-testid="status-item">
      <span className="relative flex h-1.5 w-1.5">
        {pulsing && <span className={cn("absolute inline-flex h-full w-full animate-ping rounded-full opacity-75", color)} />}
        <span className={cn("relative inline-flex h-1.5 w-1.5 rounded-full", color)} />
      </span>
      {label}
    </span>
  );
}

export function StatusBar() {
  noteRender("StatusBar");
  // Re-renders only when a count changes, not on every progress event.
  const counts = useJobsStore(useShallow((s) => statusCounts(s.tally)));
  return (
    <footer className="flex h-7 shrink-0 items-center justify-between border-t bg-card/80 px-5 text-[11px] text-muted-foreground backdrop-blur">
      <div className="flex items-center gap-4">
        <StatusDot label={`${counts.queued} queued`} color="bg-muted-foreground/50" />
        <StatusDot
          label={`${counts.running} running`}
          color={counts.running > 0 ? "bg-primary" : "bg-muted-foreground/50"}
          pulsing={counts.running > 0}
        />
        <StatusDot label={`${counts.done} done`} color={counts.done > 0 ? "bg-success" : "bg-muted-foreground/50"} />
        {counts.failed > 0 && <StatusDot label={`${counts.failed} failed`} color="bg-destructive" />}
      </div>
      <span className="font-mono text-[10px] uppercase opacity-50">offline · local-only</span>
    </footer>
  );
}
