import { describe, expect, it } from "vitest";
import { chipFor, clearTooltip, clickMode, completedCount, detailsLine, fitName, runningLine, splitExtension, videoCountLabel } from "./queueRules";
import { tallyStatuses } from "../../lib/jobTally";
import type { JobStatus } from "../../lib/types";

describe("status chip", () => {
  it.each([
    [null, "ready", "muted"],
    ["queued", "queued", "secondary"],
    ["approved", "queued", "secondary"],
    ["running", "enc", "default"],
    ["generating_preview", "prev", "default"],
    ["awaiting_approval", "review", "warning"],
    ["completed", "done", "success"],
    ["failed", "fail", "destructive"],
    ["cancelled", "stop", "outline"],
  ] as const)("%s → %s (%s)", (status, text, variant) => expect(chipFor(status)).toEqual({ text, variant }));
});

describe("running line", () => {
  const progress = (percent: number | null, currentSpeed: number | null, etaSeconds: number | null) => ({
    percent,
    currentSpeed,
    etaSeconds,
    currentFps: null,
    framesProcessed: 0,
  });
  it.each([
    [progress(42.4, 1.84, 125), ["42%", "1.8×", "ETA 2m05s"]],
    [progress(99.6, 12, 0.4), ["100%", "12.0×", "ETA 0s"]],
    [progress(null, null, null), ["0%", "0.0×", "ETA —"]],
    [progress(140, -1, 59.6), ["100%", "-1.0×", "ETA 60s"]],
    [progress(-5, 0.5, 0), ["0%", "0.5×", "ETA —"]],
  ])("%j", (p, parts) => expect(runningLine(p)).toEqual(parts));
});

describe("details line", () => {
  it("joins duration, size in pixels and file size", () => {
    const metadata = { durationSeconds: 65.2, width: 1920, height: 1080, sizeBytes: 15360 } as never;
    expect(detailsLine(metadata)).toBe("1m 5s · 1920×1080 · 15.0 KB");
    expect(detailsLine(null)).toBeNull();
  });
});

describe("counts and labels", () => {
  it("counts completed jobs of every video, listed or not", () => {
    const statuses: JobStatus[] = ["completed", "failed", "completed", "running"];
    expect(completedCount(tallyStatuses(statuses.map((status) => ({ status }))))).toBe(2);
  });
  it.each([
    [0, "No completed jobs to clear"],
    [10, "Remove 10 completed jobs"],
  ])("clear tooltip %s", (n, text) => expect(clearTooltip(n)).toBe(text));
  it.each([
    [1, "1 video"],
    [2, "2 videos"],
  ])("count %s", (n, text) => expect(videoCountLabel(n)).toBe(text));
  it.each([
    [{ shiftKey: true, ctrlKey: true, metaKey: false }, "range"],
    [{ shiftKey: false, ctrlKey: true, metaKey: false }, "toggle"],
    [{ shiftKey: false, ctrlKey: false, metaKey: true }, "toggle"],
    [{ shiftKey: false, ctrlKey: false, metaKey: false }, "replace"],
  ])("click %j → %s", (click, mode) => expect(clickMode(click)).toBe(mode));
});

describe("a name fitted to its room", () => {
  // one unit per character as drawn, so the room counts characters
  const width = (text: string) => Array.from(new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(text)).length;
  const shown = ({ head, cut, extension }: { head: string; cut: boolean; extension: string }) => `${head}${cut ? "…" : ""}${extension}`;

  it.each([
    ["fits whole", "short.mp4", 20, "short.mp4"],
    ["exactly the room", "abcdef.mp4", 10, "abcdef.mp4"],
    ["one over: the stem is cut, the extension stays", "abcdefg.mp4", 10, "abcde….mp4"],
    ["no space before the ellipsis", "Holiday trip to the sea.mp4", 13, "Holiday….mp4"],
    ["right-to-left: its start is kept", "رحلة العائلة إلى البحر.mp4", 17, "رحلة العائلة….mp4"],
    ["a letter and its mark stay together", "e\u0301e\u0301e\u0301e\u0301.mov", 7, "e\u0301e\u0301….mov"],
    ["no extension", "a long name without one", 10, "a long na…"],
    ["a leading dot is no extension", ".hidden-file-name", 8, ".hidden…"],
    ["no room at all keeps the extension", "abcdef.mp4", 2, "….mp4"],
  ])("%s", (_case, name, room, expected) => expect(shown(fitName(name, room, width))).toBe(expected));

  it.each([
    ["clip.final.mp4", "clip.final", ".mp4"],
    [".bashrc", ".bashrc", ""],
    ["trailing.", "trailing.", ""],
  ])("%s splits into %j and %j", (name, head, extension) => expect(splitExtension(name)).toEqual({ head, extension }));
});
