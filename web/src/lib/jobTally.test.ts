import { describe, expect, it } from "vitest";
import { lastShutdownJobs, moveStatus, tallyStatuses } from "./jobTally";
import type { JobStatus } from "./types";

const of = (...statuses: JobStatus[]) => tallyStatuses(statuses.map((status) => ({ status })));

describe("status tally", () => {
  it("counts every status, zero for those no job has", () => {
    expect(of("queued", "completed", "completed", "failed")).toEqual({
      queued: 1,
      generating_preview: 0,
      awaiting_approval: 0,
      approved: 0,
      running: 0,
      completed: 2,
      failed: 1,
      cancelled: 0,
    });
  });

  it.each<[string, JobStatus[], JobStatus, JobStatus, JobStatus[]]>([
    ["a job starts", ["queued", "completed"], "queued", "running", ["running", "completed"]],
    ["a preview is made, then awaits approval", ["generating_preview"], "generating_preview", "awaiting_approval", ["awaiting_approval"]],
    ["a running job fails", ["running", "running"], "running", "failed", ["running", "failed"]],
    ["a failed job is requeued", ["failed"], "failed", "queued", ["queued"]],
  ])("moves one job when %s", (_, before, from, to, after) => {
    expect(moveStatus(of(...before), from, to)).toEqual(of(...after));
  });

  it("keeps the same object when the status does not change, so no view re-renders", () => {
    const tally = of("running");
    expect(moveStatus(tally, "running", "running")).toBe(tally);
  });

  it("never changes the tally it was given", () => {
    const tally = of("queued");
    moveStatus(tally, "queued", "running");
    expect(tally).toEqual(of("queued"));
  });
});

describe("lastShutdownJobs", () => {
  const jobs = [
    { id: "earlier", finishedAt: "2026-03-01T09:00:00.5Z" },
    { id: "recovered now", finishedAt: "2026-03-02T10:00:00.123456789Z" },
    { id: "stopped at the end", finishedAt: "2026-03-01T17:30:00Z" },
    { id: "never finished", finishedAt: null },
  ];
  it.each([
    ["the previous run began in the morning", "2026-03-01T09:00:01.25Z", ["recovered now", "stopped at the end"]],
    ["a boundary within the same second", "2026-03-01T09:00:00.4999Z", ["earlier", "recovered now", "stopped at the end"]],
    ["an offset other than Z", "2026-03-01T19:00:00+02:00", ["recovered now", "stopped at the end"]],
    ["no previous run known", null, ["earlier", "recovered now", "stopped at the end", "never finished"]],
    ["an unreadable boundary", "yesterday", ["earlier", "recovered now", "stopped at the end", "never finished"]],
  ])("%s", (_name, since, ids) => {
    expect(lastShutdownJobs(jobs, since).map((j) => j.id)).toEqual(ids);
  });
});
