import { describe, expect, it } from "vitest";
import type { Job, JobStatus } from "../../lib/types";
import { elapsedSeconds, historyFooter, newestFirst, outputName, progressCell, startedText } from "./historyRules";

const progress = { percent: null, currentFps: null, currentSpeed: null, etaSeconds: null, framesProcessed: 0 };

function job(over: Partial<Job>): Job {
  return {
    id: "j",
    videoId: "v",
    presetSnapshot: {} as Job["presetSnapshot"],
    outputPath: "/out/a.mp4",
    status: "queued",
    createdAt: "2025-01-01T00:00:00Z",
    startedAt: null,
    finishedAt: null,
    progress,
    preview: null,
    error: null,
    ...over,
  };
}

describe("outputName", () => {
  it.each([
    ["/Movies/converted/trip_converted.mp4", "trip_converted.mp4"],
    // "\\" is a character of a name here, not a separator
    ["/videos/old\\set/trip\\cut.mp4", "trip\\cut.mp4"],
    ["C:\\mixed/dir\\clip: part-2.mkv", "dir\\clip: part-2.mkv"],
    ["relative.mp4", "relative.mp4"],
    ["/odd/folder/", "/odd/folder/"],
  ])("%s → %s", (path, name) => expect(outputName(path)).toBe(name));
});

describe("elapsedSeconds", () => {
  const now = Date.parse("2025-01-01T00:10:00Z");
  it.each<[string, Partial<Job>, number | null]>([
    ["never started", {}, null],
    ["finished", { startedAt: "2025-01-01T00:00:00Z", finishedAt: "2025-01-01T00:01:01.500Z" }, 61.5],
    ["still running, counted to now", { startedAt: "2025-01-01T00:09:00Z" }, 60],
    // requeue gives a new start but keeps the old finish
    ["requeued after it finished", { startedAt: "2025-01-01T00:05:00Z", finishedAt: "2025-01-01T00:01:00Z" }, 0],
    ["fractional stamps with an offset", { startedAt: "2025-01-01T01:00:00.250+01:00", finishedAt: "2025-01-01T00:00:02Z" }, 1.75],
  ])("%s", (_name, over, expected) => expect(elapsedSeconds(job(over), now)).toBe(expected));

  it("grows while the job runs and stays fixed once finished", () => {
    const running = job({ startedAt: "2025-01-01T00:00:00Z" });
    expect(elapsedSeconds(running, now + 5000)! - elapsedSeconds(running, now)!).toBe(5);
    const done = job({ startedAt: "2025-01-01T00:00:00Z", finishedAt: "2025-01-01T00:00:30Z" });
    expect(elapsedSeconds(done, now + 5000)).toBe(elapsedSeconds(done, now));
  });
});

describe("progressCell", () => {
  const long = "Conversion failed: Invalid data found when processing input at frame 17";
  const ffmpegFailure =
    "ffmpeg exited with code 1: ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026 the FFmpeg developers\n" +
    "  built with gcc 12 (Debian 12.2.0-14+deb12u1)\n/mnt/out/clip.mp4: Operation not permitted";
  it.each<[string, JobStatus, number | null, string | null, ReturnType<typeof progressCell>]>([
    ["running", "running", 42.6, null, { kind: "bar", percent: 42.6, text: "43%" }],
    ["previewing, no percent yet", "generating_preview", null, null, { kind: "bar", percent: 0, text: "0%" }],
    ["over 100 is held at 100", "running", 104, null, { kind: "bar", percent: 100, text: "100%" }],
    ["completed", "completed", 80, null, { kind: "done", text: "100%" }],
    ["failed with a long error", "failed", null, long, { kind: "error", text: long.slice(0, 40), full: long }],
    ["failed with exactly 40 characters", "failed", null, "x".repeat(40), { kind: "error", text: "x".repeat(40), full: "x".repeat(40) }],
    // requeue writes the empty text as the error
    ["requeued, empty error", "queued", null, "", { kind: "none", text: "—" }],
    ["cancelled", "cancelled", 30, "cancelled by user", { kind: "error", text: "cancelled by user", full: "cancelled by user" }],
    // ffmpeg's banner would fill the cell; the cause leads instead
    ["failed in ffmpeg", "failed", null, ffmpegFailure, { kind: "error", text: "/mnt/out/clip.mp4: Operation not permitt", full: ffmpegFailure }],
    ["queued", "queued", null, null, { kind: "none", text: "—" }],
  ])("%s", (_name, status, percent, error, expected) => {
    expect(progressCell(job({ status, progress: { ...progress, percent }, error }))).toEqual(expected);
  });
});

describe("the table's order and texts", () => {
  it("sorts a copy by creation time, newest first", () => {
    const jobs = [
      job({ id: "old", createdAt: "2025-01-01T00:00:00Z" }),
      job({ id: "new", createdAt: "2025-01-02T00:00:00Z" }),
      job({ id: "mid", createdAt: "2025-01-01T12:00:00.5Z" }),
    ];
    expect(newestFirst(jobs).map((j) => j.id)).toEqual(["new", "mid", "old"]);
    expect(jobs[0]!.id).toBe("old");
  });

  it.each<[string, [string, string][], string[]]>([
    [
      "in order already, ties kept as listed",
      [
        ["a", "2025-01-02T00:00:00Z"],
        ["b", "2025-01-02T00:00:00Z"],
        ["c", "2025-01-01T00:00:00Z"],
      ],
      ["a", "b", "c"],
    ],
    [
      "a fraction of a second is later than the whole second it follows",
      [
        ["whole", "2025-01-01T00:00:00Z"],
        ["later", "2025-01-01T00:00:00.5Z"],
      ],
      ["later", "whole"],
    ],
    [
      "offsets compared as instants",
      [
        ["utc", "2025-01-01T10:00:00Z"],
        ["east", "2025-01-01T11:30:00+02:00"],
      ],
      ["utc", "east"],
    ],
    [
      "an unreadable time counts as the oldest",
      [
        ["new", "2025-01-02T00:00:00Z"],
        ["bad", "yesterday"],
        ["old", "2025-01-01T00:00:00Z"],
      ],
      ["new", "old", "bad"],
    ],
  ])("orders a list %s", (_, listed, expected) => {
    const jobs = listed.map(([id, createdAt]) => job({ id, createdAt }));
    const sorted = newestFirst(jobs);
    expect(sorted.map((j) => j.id)).toEqual(expected);
    expect(sorted).not.toBe(jobs);
  });

  it.each([
    [0, "0 jobs · drag a video into the queue to add more."],
    [1, "1 jobs · drag a video into the queue to add more."],
    [12, "12 jobs · drag a video into the queue to add more."],
  ])("footer for %i", (n, text) => expect(historyFooter(n)).toBe(text));

  it.each([
    ["a whole second, UTC", "2025-01-02T03:04:05Z"],
    ["fractions and an offset", "2025-12-31T23:59:59.999999+02:00"],
    ["an afternoon", "2024-02-29T15:30:00Z"],
  ])("writes the start time as toLocaleString does: %s", (_, stamp) => {
    expect(startedText(stamp)).toBe(new Date(stamp).toLocaleString());
  });

  it.each([null, "", "not a time"])("shows a dash for the start time %j", (stamp) => expect(startedText(stamp)).toBe("—"));
});
