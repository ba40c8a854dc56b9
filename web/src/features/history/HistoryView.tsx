// The job history: every job the database holds, newest first, with requeue for failed and cancelled jobs and
// the output actions for completed ones. It follows jobsStore, so rows change live while it is open. Only the rows
// in view and a few beyond are drawn, so a history of many thousands of jobs opens as quickly as a short one.
import { memo, useCallback, useEffect, useMemo } from "react";
import { RotateCcw } from "lucide-react";
import { Badge } from "../../components/ui/badge";
import { Button } from "../../components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../../components/ui/dialog";
import { ProgressBar } from "../../components/ui/progress-bar";
import { WindowedList } from "../../components/ui/windowed-list";
import { formatDuration } from "../../lib/format";
import type { Job } from "../../lib/types";
import { cn } from "../../lib/utils";
import { useJobsStore } from "../../stores/jobsStore";
import { OutputActionsMenu } from "./OutputActionsMenu";
import { STATUS_BADGES, elapsedSeconds, historyFooter, newestFirst, outputName, progressCell, startedText } from "./historyRules";

export interface HistoryViewProps {
  open: boolean;
  onClose(): void;
}

// The columns are set once for the header and every row: the drawn rows change as the list scrolls, and the
// columns must not move with them.
const COLUMNS = "grid grid-cols-[minmax(0,1fr)_112px_176px_96px_140px_48px] items-center";
const HEADINGS = ["Output", "Status", "Started", "Elapsed", "Progress"];
// The height of a drawn row; each row is measured once drawn, so this only places the rows not drawn yet.
const ROW_ESTIMATE = 37;
const estimateRow = () => ROW_ESTIMATE;

const HistoryRow = memo(function HistoryRow({ job, position }: { job: Job; position: number }) {
  const badge = STATUS_BADGES[job.status];
  const elapsed = elapsedSeconds(job, Date.now());
  const cell = progressCell(job);
  return (
    <div
      role="row"
      aria-rowindex={position + 2}
      data-testid="history-row"
      data-job-id={job.id}
      data-status={job.status}
      className={cn(COLUMNS, "border-b text-xs hover:bg-muted/40")}
    >
      <div role="cell" className="min-w-0 px-3 py-2">
        <div className="max-w-[280px] truncate font-mono" title={job.outputPath} data-testid="history-output">
          {outputName(job.outputPath)}
        </div>
      </div>
      <div role="cell" className="px-3 py-2">
        <Badge variant={badge.variant} data-testid="history-status">
          {badge.text}
        </Badge>
      </div>
      <div role="cell" className="truncate px-3 py-2 font-mono text-[10px] text-muted-foreground" data-testid="history-started">
        {startedText(job.startedAt)}
      </div>
      <div role="cell" className="truncate px-3 py-2 font-mono" data-testid="history-elapsed">
        {elapsed === null ? "—" : formatDuration(elapsed)}
      </div>
      <div role="cell" className="min-w-0 px-3 py-2" data-testid="history-progress">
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
      </div>
      <div role="cell" className="px-2 py-1 text-right">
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
      </div>
    </div>
  );
});

// The dialog mounts its content only while open, so a closed history neither follows the jobs
// list nor sorts it again on every progress event.
function HistoryContents() {
  const jobs = useJobsStore((s) => s.jobs);
  const sorted = useMemo(() => newestFirst(jobs), [jobs]);
  const itemKey = useCallback((i: number) => sorted[i]?.id ?? i, [sorted]);
  const renderItem = useCallback(
    (i: number) => {
      const job = sorted[i];
      return job === undefined ? null : <HistoryRow job={job} position={i} />;
    },
    [sorted],
  );
  return (
    <>
      {sorted.length === 0 ? (
        <div className="flex min-h-0 flex-1 items-center justify-center p-8 text-sm text-muted-foreground">
          No jobs yet. Run a conversion to see history here.
        </div>
      ) : (
        <div role="table" aria-rowcount={sorted.length + 1} className="flex min-h-0 flex-1 flex-col" data-testid="history-table">
          <div role="row" aria-rowindex={1} className={cn(COLUMNS, "border-b text-left text-[11px] font-medium text-muted-foreground")}>
            {HEADINGS.map((heading) => (
              <div key={heading} role="columnheader" className="px-3 py-2">
                {heading}
              </div>
            ))}
            <div role="columnheader" className="px-2 py-2" aria-label="Actions" />
          </div>
          <WindowedList
            count={sorted.length}
            estimateSize={estimateRow}
            itemKey={itemKey}
            renderItem={renderItem}
            overscan={8}
            data-testid="history-scroll"
          />
        </div>
      )}
      <div className="border-t px-5 py-2 text-[11px] text-muted-foreground" data-testid="history-footer">
        {historyFooter(jobs.length)}
      </div>
    </>
  );
}

export function HistoryView({ open, onClose }: HistoryViewProps) {
  // The rows are drawn at once from the jobs the page holds, which the job events keep current. The list is read
  // again only once that first frame is on screen: a long history takes a while to cross the bridge, and what no
  // event tells (a start time, the error stored after a cancel, a job written by another caller) can come after.
  useEffect(() => {
    if (!open) return;
    let timer: number | undefined;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => void useJobsStore.getState().refresh(), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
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
