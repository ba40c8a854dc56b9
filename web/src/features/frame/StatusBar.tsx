import { X } from "lucide-react";
import { useShallow } from "zustand/react/shallow";
import { noteRender } from "../../lib/renderProbe";
import { cn } from "../../lib/utils";
import { useJobsStore } from "../../stores/jobsStore";
import { statusCounts } from "./frameRules";

// Running breathes slowly and failed is a cross, not a second red dot: the two colours are close, and a job at
// work should not read as an alarm.
function StatusDot({ label, color, pulsing, kind }: { label: string; color: string; pulsing?: boolean; kind: string }) {
  return (
    <span className="flex items-center gap-1.5" data-testid="status-item" data-kind={kind}>
      {kind === "failed" ? (
        <X className="h-2.5 w-2.5 text-destructive" strokeWidth={3} aria-hidden="true" />
      ) : (
        <span className={cn("inline-flex h-1.5 w-1.5 rounded-full", pulsing && "animate-pulse motion-reduce:animate-none", color)} />
      )}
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
        <StatusDot kind="queued" label={`${counts.queued} queued`} color="bg-muted-foreground/50" />
        <StatusDot
          kind="running"
          label={`${counts.running} running`}
          color={counts.running > 0 ? "bg-primary" : "bg-muted-foreground/50"}
          pulsing={counts.running > 0}
        />
        <StatusDot kind="done" label={`${counts.done} done`} color={counts.done > 0 ? "bg-success" : "bg-muted-foreground/50"} />
        {counts.failed > 0 && <StatusDot kind="failed" label={`${counts.failed} failed`} color="bg-destructive" />}
      </div>
      <span className="font-mono text-[10px] uppercase opacity-50">offline · local-only</span>
    </footer>
  );
}
