import { Badge } from "../../components/ui/badge";
import type { JobStatus } from "../../lib/types";
import { chipFor } from "./queueRules";

export function JobStatusChip({ status }: { status: JobStatus | null }) {
  const chip = chipFor(status);
  return (
    <Badge variant={chip.variant} data-testid="job-status-chip" data-status={status ?? "none"} className="h-4 shrink-0 px-1.5 py-0 text-[9px] font-normal leading-none">
      {chip.text}
    </Badge>
  );
}
