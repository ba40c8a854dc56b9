import { afterEach, describe, expect, it, vi } from "vitest";
import { CompletionBatcher, completionToast, failureToast, isDestinationBatch } from "./completions";
import { fileNameOf } from "./outputPaths";

afterEach(() => vi.useRealTimers());

describe("isDestinationBatch", () => {
  it.each([
    [["/o/clip_whatsapp.mp4", "/o/clip_discord.mp4", "/o/clip_email.mp4"], true],
    [["/o/a_converted.mp4", "/o/b_converted.mp4", "/o/c.mp4"], false],
    [["/o/my_clip_whatsapp.mp4", "/o/my_clip_email.webm"], true],
    [["/o/clip_whatsapp.mp4"], false],
    [[], false],
    [["/o/_a.mp4", "/o/_b.mp4"], false],
    // a backslash is part of a name: these are two sources, not one
    [["/o/a\\b_whatsapp.mp4", "/o/c\\b_email.mp4"], false],
    [["/o/a\\b_whatsapp.mp4", "/o/a\\b_email.mp4"], true],
  ])("%j → %s", (paths, expected) => expect(isDestinationBatch(paths)).toBe(expected));
});

const actions = () => ({ open: vi.fn(async () => null), reveal: vi.fn(async () => null) });

describe("completionToast", () => {
  it("names one file and offers Open and Reveal on it, for 12 s", async () => {
    const a = actions();
    const toast = completionToast(["/o/converted/trip_converted.mp4"], a)!;
    expect(toast).toMatchObject({
      variant: "success",
      title: "Conversion complete",
      description: "Saved as trip_converted.mp4",
      actionLabel: "Open",
      secondaryActionLabel: "Reveal",
      durationMs: 12000,
    });
    await toast.onAction!();
    await toast.onSecondaryAction!();
    expect(a.open).toHaveBeenCalledWith("/o/converted/trip_converted.mp4");
    expect(a.reveal).toHaveBeenCalledWith("/o/converted/trip_converted.mp4");
  });

  it("says the file was saved when the path is empty", () => {
    expect(completionToast([""], actions())!.description).toBe("File saved successfully.");
  });

  it.each([
    [["/o/clip_whatsapp.mp4", "/o/clip_discord.mp4", "/o/clip_email.mp4"], "Converted to 3 destinations"],
    [["/o/a_converted.mp4", "/o/b_converted.mp4", "/o/c.mp4"], "Converted 3 files"],
  ])("several paths: %j", async (paths, title) => {
    const a = actions();
    const toast = completionToast(paths, a)!;
    expect(toast.title).toBe(title);
    expect(toast.description).toBe(paths.map(fileNameOf).join(", "));
    expect([toast.actionLabel, toast.secondaryActionLabel]).toEqual(["Open first", "Reveal first"]);
    await toast.onAction!();
    expect(a.open).toHaveBeenCalledWith(paths[0]);
  });

  it("keeps a batch to a few short names", () => {
    const long = `/o/${"a very long name for a holiday video ".repeat(3)}_converted.mp4`;
    expect(completionToast([long], actions())!.description).toBe("Saved as a very long name for a holiday ….mp4");
    const five = ["a", "b", "c", "d", "e"].map((n) => `/o/${n}_converted.mp4`);
    expect(completionToast(five, actions())!.description).toBe("a_converted.mp4, b_converted.mp4, c_converted.mp4 and 2 more");
  });

  it("ignores a failing open or reveal", async () => {
    const toast = completionToast(["/o/x.mp4"], {
      open: () => Promise.reject({ code: "io", message: "gone" }),
      reveal: () => Promise.reject(new Error("no file manager")),
    })!;
    await expect(toast.onAction!()).resolves.toBeUndefined();
    await expect(toast.onSecondaryAction!()).resolves.toBeUndefined();
  });

  it("shows nothing for an empty batch", () => expect(completionToast([], actions())).toBeNull());

  const fallback = "NVENC is not available on this machine, so this was encoded in software.";
  it.each([
    [["/o/trip.mp4"], [fallback], `Saved as trip.mp4. ${fallback}`],
    [[""], [fallback], `File saved successfully. ${fallback}`],
    // Two jobs that fell back the same way say it once.
    [["/o/a.mp4", "/o/b.mp4"], [fallback, fallback], `a.mp4, b.mp4. ${fallback}`],
    [["/o/trip.mp4"], [], "Saved as trip.mp4"],
  ])("adds what the jobs said: %j %j", (paths, notices, description) => {
    expect(completionToast(paths, actions(), notices)!.description).toBe(description);
  });
});

describe("failureToast", () => {
  it.each([
    ["Conversion failed: no space left", "Conversion failed: no space left"],
    ["", "ffmpeg returned a non-zero exit code."],
    [undefined, "ffmpeg returned a non-zero exit code."],
  ])("%j", (error, description) => {
    expect(failureToast(error)).toEqual({ variant: "error", title: "Conversion failed", description, durationMs: 15000 });
  });

  it("leads with ffmpeg's cause and keeps its whole output behind Details", () => {
    const error =
      "ffmpeg exited with code 1: ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026 the FFmpeg developers\n" +
      "Error writing trailer of /media/usb/clip.mp4: No space left on device\nConversion failed!";
    expect(failureToast(error)).toEqual({
      variant: "error",
      title: "Conversion failed",
      description: "Error writing trailer of /media/usb/clip.mp4: No space left on device",
      details: error,
      durationMs: 15000,
    });
  });
});

describe("CompletionBatcher", () => {
  it("gathers completions within 750 ms of the first; a later one starts a new batch", () => {
    vi.useFakeTimers();
    const flushed: string[][] = [];
    const batcher = new CompletionBatcher((paths) => flushed.push(paths));
    batcher.add("/a");
    vi.advanceTimersByTime(300);
    batcher.add("/b");
    vi.advanceTimersByTime(400);
    batcher.add("/c"); // 700 ms after the first: same batch, the window is not restarted
    vi.advanceTimersByTime(49);
    expect(flushed).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(flushed).toEqual([["/a", "/b", "/c"]]);
    vi.advanceTimersByTime(50);
    batcher.add("/d"); // 800 ms after the first
    vi.advanceTimersByTime(750);
    expect(flushed).toEqual([["/a", "/b", "/c"], ["/d"]]);
  });

  it("hands over the notices of the batch's jobs with it", () => {
    vi.useFakeTimers();
    const flush = vi.fn();
    const batcher = new CompletionBatcher(flush);
    batcher.add("/a", "in software");
    batcher.add("/b");
    vi.advanceTimersByTime(750);
    batcher.add("/c");
    vi.advanceTimersByTime(750);
    expect(flush.mock.calls).toEqual([
      [["/a", "/b"], ["in software"]],
      [["/c"], []],
    ]);
  });

  it("drops pending paths on cancel", () => {
    vi.useFakeTimers();
    const flush = vi.fn();
    const batcher = new CompletionBatcher(flush);
    batcher.add("/a");
    batcher.cancel();
    vi.advanceTimersByTime(5000);
    expect(flush).not.toHaveBeenCalled();
  });
});
