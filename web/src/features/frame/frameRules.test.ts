import { describe, expect, it } from "vitest";
import {
  activeCount,
  interruptedDetail,
  interruptedLine,
  isDarkTheme,
  isTypingTarget,
  runningLabel,
  shortcutFor,
  statusCounts,
  toastLifetime,
  toggledTheme,
} from "./frameRules";
import { interruptedJobs, tallyStatuses } from "../../lib/jobTally";
import type { JobStatus } from "../../lib/types";

describe("status bar counts", () => {
  it("groups statuses as the status bar shows them", () => {
    const statuses: JobStatus[] = [
      "queued",
      "approved",
      "running",
      "generating_preview",
      "completed",
      "completed",
      "failed",
      "cancelled",
      "awaiting_approval",
    ];
    const tally = tallyStatuses(statuses.map((status) => ({ status })));
    expect(statusCounts(tally)).toEqual({ queued: 2, running: 2, done: 2, failed: 1 });
    expect(activeCount(tally)).toBe(2);
  });

  it.each([
    [1, "1 job running"],
    [2, "2 jobs running"],
  ])("running label %s", (n, text) => expect(runningLabel(n)).toBe(text));
});

describe("interrupted jobs", () => {
  it("are failed jobs whose error mentions the restart, in any case", () => {
    const jobs = [
      { id: "a", status: "failed" as const, error: "Interrupted by app restart" },
      { id: "b", status: "failed" as const, error: "ffmpeg exited with 1" },
      { id: "c", status: "queued" as const, error: "interrupted by app restart" },
      { id: "d", status: "failed" as const, error: null },
      { id: "e", status: "failed" as const, error: "job interrupted by app restart (recovered)" },
    ];
    expect(interruptedJobs(jobs).map((j) => j.id)).toEqual(["a", "e"]);
  });

  it.each([
    [1, "1 job was interrupted by the last app shutdown."],
    [2, "2 jobs were interrupted by the last app shutdown."],
  ])("line for %s", (n, text) => expect(interruptedLine(n)).toBe(text));

  it.each([
    [1, "Its output file (if any) was cleaned up. You can requeue it here."],
    [2, "Their output files (if any) were cleaned up. You can requeue them here."],
  ])("second line for %s", (n, text) => expect(interruptedDetail(n)).toBe(text));
});

describe("theme", () => {
  it.each([
    ["dark", false, true],
    ["light", true, false],
    ["system", true, true],
    ["system", false, false],
  ] as const)("%s with a dark desktop %s → dark %s", (theme, system, dark) => expect(isDarkTheme(theme, system)).toBe(dark));

  it.each([
    ["dark", "light"],
    ["light", "dark"],
    ["system", "dark"],
  ] as const)("toggle from %s stores %s", (from, to) => expect(toggledTheme(from)).toBe(to));
});

describe("shortcuts", () => {
  const press = (key: string, mods: { ctrlKey?: boolean; metaKey?: boolean } = { ctrlKey: true }) => ({
    key,
    ctrlKey: mods.ctrlKey ?? false,
    metaKey: mods.metaKey ?? false,
  });
  it.each([
    [press(","), "settings"],
    [press("y"), "history"],
    [press("Y"), "history"],
    [press("/"), "about"],
    [press("n"), "browse"],
    [press("N"), "browse"],
    [press("o"), "browse"],
    [press("O"), "browse"],
    [press("y", { metaKey: true }), "history"],
    [press("y", {}), null],
    [press("k"), null],
    [press("Enter"), null],
  ])("%j → %s", (p, action) => expect(shortcutFor(p)).toBe(action));

  it.each([
    [{ tagName: "INPUT" }, true],
    [{ tagName: "textarea" }, true],
    [{ tagName: "SELECT" }, true],
    [{ tagName: "DIV", isContentEditable: true }, true],
    [{ tagName: "BUTTON" }, false],
    [{ tagName: "BODY", isContentEditable: false }, false],
    [null, false],
  ])("typing in %j: %s", (target, typing) => expect(isTypingTarget(target)).toBe(typing));
});

describe("toast lifetime", () => {
  it.each([
    [undefined, 8000],
    [12000, 12000],
    [15000, 15000],
    [null, null],
    [0, null],
  ])("%s → %s", (duration, lifetime) => expect(toastLifetime(duration)).toBe(lifetime));
});
