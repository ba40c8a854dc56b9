import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../test/fakeShell";

afterEach(() => vi.unstubAllGlobals());

describe("onDragDropEvent", () => {
  it("reports enter, leave and drop with their paths, until stopped", async () => {
    const shell = await installFakeShell();
    const { onDragDropEvent } = await import("./dragDrop");
    const seen: unknown[] = [];
    const stop = await onDragDropEvent((e) => seen.push(e));
    shell.emit("drag-enter", { paths: ["/a.mp4", "/b c.mov"] });
    shell.emit("drag-leave", null);
    shell.emit("drag-drop", { paths: ["/a.mp4"] });
    shell.emit("drag-drop", { paths: "not a list" });
    stop();
    shell.emit("drag-drop", { paths: ["/late.mp4"] });
    expect(seen).toEqual([
      { type: "enter", paths: ["/a.mp4", "/b c.mov"] },
      { type: "leave" },
      { type: "drop", paths: ["/a.mp4"] },
      { type: "drop", paths: [] },
    ]);
  });
});
