import { Check, Clock3, Eye, Play, Square, X, type LucideIcon } from "lucide-react";
import { Badge } from "../../components/ui/badge";
import type { JobStatus } from "../../lib/types";
import { chipFor } from "./queueRules";

// Each state has its own mark as well as its colour: the running and failed reds are close, and a glance, a
// colour-blind eye or a grey screen must still tell them apart. The marks stay still; the row's progress bar is
// what moves while a job runs.
const marks: Partial<Record<JobStatus, LucideIcon>> = {
  queued: Clock3,
  approved: Clock3,
  running: Play,
  generating_preview: Play,
  awaiting_approval: Eye,
  completed: Check,
  failed: X,
  cancelled: Square,
};

export function JobStatusChip({ status }: { status: JobStatus | null }) {
  const chip = chipFor(status);
  const Mark = status === null ? undefined : marks[status];
  return (
    <Badge
      variant={chip.variant}
      data-testid="job-status-chip"
      data-status={status ?? "none"}
      className="h-4 shrink-0 gap-0.5 px-1.5 py-0 text-[9px] font-normal leading-none"
    >
      {Mark && <Mark className="h-2.5 w-2.5 shrink-0" strokeWidth={2.75} aria-hidden="true" />}
      {chip.text}
    </Badge>
  );
}
