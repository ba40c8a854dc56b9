// The job history: every job the database holds, newest first, with requeue for failed and cancelled jobs and
// the output actions for completed ones. It follows jobsStore, so rows change live while it is open.
import { memo, useEffect, useMemo } from "react";
import { RotateCcw } from "lucide-react";
import { Badge } from "../../components/ui/badge";
import { Button } from "../../components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../../components/ui/dialog";
import { ProgressBar } from "../../components/ui/progress-bar";
import { formatDuration } from "../../lib/format";
import type { Job } from "../../lib/types";
import { cn } from "../../lib/utils";
import { useJobsStore } from "../../stores/jobsStore";
import { OutputActionsMenu } from "./OutputActionsMenu";
import { STATUS_BADGES, elapsedSeconds, historyFooter, newestFirst, outputName, progressCell } from "./historyRules";

export interface HistoryViewProps {
  open: boolean;
  onClose(): void;
}

function startedText(startedAt: string | null): string {
  if (startedAt === null) return "—";
  const date = new Date(startedAt);
  return Number.isNaN(date.getTime()) ? "—" : date.toLocaleString();
}

const HistoryRow = memo(function HistoryRow({ job }: { job: Job }) {
  const badge = STATUS_BADGES[job.status];
  const elapsed = elapsedSeconds(job, Date.now());
  const cell = progressCell(job);
  return (
    <tr data-testid="history-row" data-job-id={job.id} data-status={job.status} className="border-b last:border-b-0 hover:bg-muted/40">
      <td className="px-3 py-2">
        <div className="max-w-[280px] truncate font-mono" title={job.outputPath} data-testid="history-output">
          {outputName(job.outputPath)}
        </div>
      </td>
      <td className="px-3 py-2">
        <Badge variant={badge.variant} data-testid="history-status">
          {badge.text}
        </Badge>
      </td>
      <td className="whitespace-nowrap px-3 py-2 font-mono text-[10px] text-muted-foreground" data-testid="history-started">
        {startedText(job.startedAt)}
      </td>
      <td className="whitespace-nowrap px-3 py-2 font-mono" data-testid="history-elapsed">
        {elapsed === null ? "—" : formatDuration(elapsed)}
      </td>
      <td className="w-[140px] px-3 py-2" data-testid="history-progress">
        {cell.kind === "bar" ? (
          <div className="flex items-center gap-2">
            <ProgressBar value={cell.percent} className="h-1" />
            <span className="w-9 shrink-0 text-right font-mono">{cell.text}</span>
          </div>
        ) : cell.kind === "done" ? (
          <span className="font-mono text-success">{cell.text}</span>
        ) : cell.kind === "error" ? (
          <span className="block max-w-[140px] truncate text-destructive" title={cell.full}>
            {cell.text}
          </span>
        ) : (
          <span className="text-muted-foreground">{cell.text}</span>
        )}
      </td>
      <td className="px-2 py-1 text-right">
        {job.status === "failed" || job.status === "cancelled" ? (
          <Button
            variant="ghost"
            size="icon-sm"
            aria-label="Requeue"
            title="Requeue"
            data-testid="history-requeue"
            onClick={() =>
              void useJobsStore
                .getState()
                .requeue(job.id)
                .catch(() => undefined)
            }
          >
            <RotateCcw className="h-4 w-4" aria-hidden="true" />
          </Button>
        ) : job.status === "completed" ? (
          <OutputActionsMenu jobId={job.id} outputPath={job.outputPath} />
        ) : null}
      </td>
    </tr>
  );
});

// The dialog mounts its content only while open, so a closed history neither follows the jobs
// list nor sorts it again on every progress event.
function HistoryContents() {
  const jobs = useJobsStore((s) => s.jobs);
  const sorted = useMemo(() => newestFirst(jobs), [jobs]);
  return (
    <>
      <div className="min-h-0 flex-1 overflow-auto">
        {sorted.length === 0 ? (
          <div className="flex h-full items-center justify-center p-8 text-sm text-muted-foreground">
            No jobs yet. Run a conversion to see history here.
          </div>
        ) : (
          <table className="w-full border-collapse text-xs" data-testid="history-table">
            <thead className="sticky top-0 z-10 bg-card">
              <tr className={cn("border-b text-left text-[11px] font-medium text-muted-foreground")}>
                <th className="px-3 py-2 font-medium">Output</th>
                <th className="px-3 py-2 font-medium">Status</th>
                <th className="px-3 py-2 font-medium">Started</th>
                <th className="px-3 py-2 font-medium">Elapsed</th>
                <th className="w-[140px] px-3 py-2 font-medium">Progress</th>
                <th className="px-2 py-2" aria-label="Actions" />
              </tr>
            </thead>
            <tbody>
              {sorted.map((job) => (
                <HistoryRow key={job.id} job={job} />
              ))}
            </tbody>
          </table>
        )}
      </div>
      <div className="border-t px-5 py-2 text-[11px] text-muted-foreground" data-testid="history-footer">
        {historyFooter(jobs.length)}
      </div>
    </>
  );
}

export function HistoryView({ open, onClose }: HistoryViewProps) {
  useEffect(() => {
    if (open) void useJobsStore.getState().refresh();
  }, [open]);

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent data-testid="history-dialog" className="flex h-[80vh] w-[90vw] max-w-[900px] flex-col gap-0 overflow-hidden p-0">
        <div className="flex items-center justify-between border-b px-5 py-3">
          <DialogTitle className="text-base">Job history</DialogTitle>
          <DialogDescription className="sr-only">Every conversion, newest first.</DialogDescription>
        </div>
        <HistoryContents />
      </DialogContent>
    </Dialog>
  );
}
