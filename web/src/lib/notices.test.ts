import { describe, expect, it } from "vitest";
import { NOTICE_NAME_MAX, failureLines, failureReason, foldList, nameList, noticeName, outputFailureNotice } from "./notices";

describe("noticeName", () => {
  const long = "holiday footage from the beach at sunset, second camera angle.mkv";
  it.each([
    ["/v/clip.mp4", "clip.mp4"],
    ["/v/old\\set/a\\b.mp4", "a\\b.mp4"],
    // cut once, in the middle, the extension whole
    [`/v/${long}`, "holiday footage from the beach ….mkv"],
    ["/v/" + "あ".repeat(80) + ".mp4", "あ".repeat(31) + "….mp4"],
    // a character written with two code units is never split
    ["/v/" + "🎬".repeat(40) + ".mov", "🎬".repeat(31) + "….mov"],
    ["/v/" + "x".repeat(50), "x".repeat(35) + "…"],
  ])("%s", (path, shown) => {
    expect(noticeName(path)).toBe(shown);
    expect(Array.from(noticeName(path)).length).toBeLessThanOrEqual(NOTICE_NAME_MAX);
  });
});

describe("lists in notices", () => {
  it.each([
    [[], []],
    [
      ["a", "b", "c"],
      ["a", "b", "c"],
    ],
    [
      ["a", "b", "c", "d"],
      ["a", "b", "c", "and 1 more"],
    ],
    [
      ["a", "b", "c", "d", "e", "f", "g"],
      ["a", "b", "c", "and 4 more"],
    ],
  ])("%j folds to %j", (items, folded) => expect(foldList(items)).toEqual(folded));

  it("names failed files one per line with the reason, folded after three", () => {
    const failures = ["a.txt", "b.mp4", "folder", "d.txt"].map((n) => ({ path: `/drop/${n}`, message: `why ${n}` }));
    expect(failureLines(failures.slice(0, 1))).toBe("a.txt: why a.txt");
    expect(failureLines(failures)).toBe("a.txt: why a.txt\nb.mp4: why b.mp4\nfolder: why folder\nand 1 more");
  });

  it.each([
    // the cause in words, without the path the line starts with anyway
    [
      "/d/notes.txt",
      "ffprobe failed: /d/notes.txt: Invalid data found when processing input",
      "The file could not be read: Invalid data found when processing input",
    ],
    ["/d/Holidays", "ffprobe failed: /d/Holidays is not a regular file", "The file could not be read: Holidays is not a regular file"],
    [
      "/d/b.mp4",
      "ffprobe failed: [mov @ 0x5] moov atom not found\n/d/b.mp4: Invalid data found when processing input",
      "The file could not be read: Invalid data found when processing input",
    ],
    ["/d/gone.mp4", "file not found: /d/gone.mp4", "file not found: gone.mp4"],
  ])("the reason for %s", (path, message, reason) => expect(failureReason({ path, message })).toBe(reason));

  it.each([
    [["/o/a.mp4"], "a.mp4"],
    [["/o/a.mp4", "/o/b.mp4", "/o/c.mp4"], "a.mp4, b.mp4, c.mp4"],
    [["/o/a.mp4", "/o/b.mp4", "/o/c.mp4", "/o/d.mp4", "/o/e.mp4"], "a.mp4, b.mp4, c.mp4 and 2 more"],
  ])("name list %j", (paths, text) => expect(nameList(paths)).toBe(text));

  it("an output action that failed for a reason of the system's leads with it and keeps the whole text", () => {
    const message = "io error: cannot read /o/converted/trip_converted.mp4: Permission denied (os error 13)";
    expect(outputFailureNotice("move to the trash", "/o/converted/trip_converted.mp4", message)).toEqual({
      variant: "error",
      title: "Couldn't move to the trash trip_converted.mp4",
      description: "Cannot read /o/converted/trip_converted.mp4: Permission denied (os error 13)",
      details: message,
      durationMs: 15000,
    });
  });

  it("an output action that failed names the file and says why", () => {
    expect(outputFailureNotice("open", "/o/converted/trip_converted.mp4", "file not found: /o/converted/trip_converted.mp4")).toEqual({
      variant: "error",
      title: "Couldn't open trip_converted.mp4",
      description: "file not found: /o/converted/trip_converted.mp4",
      durationMs: 15000,
    });
  });
});
