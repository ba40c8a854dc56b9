import { describe, expect, it, vi } from "vitest";
import { addFailureNotice, addingLine, libraryDropNotice } from "./addRules";

describe("adding files", () => {
  it.each([
    [1, "Adding 1 video…"],
    [4, "Adding 4 videos…"],
  ])("%i pending", (n, line) => expect(addingLine(n)).toBe(line));

  it("a drop that added everything says nothing more", () => expect(addFailureNotice([])).toBeNull());

  it("one notice per drop names each file left out and why", () => {
    const failures = [
      { path: "/drop/notes.txt", message: "ffprobe failed: /drop/notes.txt: Invalid data found when processing input" },
      { path: "/drop/Holidays", message: "ffprobe failed: /drop/Holidays is not a regular file" },
    ];
    expect(addFailureNotice(failures)).toEqual({
      variant: "error",
      title: "Couldn't add 2 files",
      description:
        "notes.txt: The file could not be read: Invalid data found when processing input\nHolidays: The file could not be read: Holidays is not a regular file",
      durationMs: 15000,
    });
  });

  it("files dropped on the library are named, and can still be added to the queue", async () => {
    const add = vi.fn();
    const notice = libraryDropNotice(["/d/a.mp4", "/d/b.mp4"], add);
    expect(notice).toMatchObject({
      variant: "info",
      title: "2 files not added",
      description: "Files dropped on the Library are not added to the queue: a.mp4, b.mp4",
      actionLabel: "Add to queue",
    });
    await notice.onAction!();
    expect(add).toHaveBeenCalledOnce();
  });
});
