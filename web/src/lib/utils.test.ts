import { describe, expect, it } from "vitest";
import { cn, truncateMiddle } from "./utils";

describe("truncateMiddle", () => {
  it.each([
    ["short.mp4", 20, "short.mp4"],
    ["exactly-twenty-c.mp4", 20, "exactly-twenty-c.mp4"],
    // 30 characters with ".mp4": the first 15, "…" and the extension with its dot
    ["abcdefghijklmnopqrstuvwxyz.mp4", 20, "abcdefghijklmno….mp4"],
    ["no-extension-at-all-here-long", 20, "no-extension-at-all…"],
    ["trailing-dot-name-is-long.", 20, "trailing-dot-name-i…"],
    ["a".repeat(50), undefined, "a".repeat(39) + "…"],
    // characters, not code units: an emoji is kept whole
    ["🎬".repeat(30) + ".mp4", 20, "🎬".repeat(15) + "….mp4"],
  ])("%j at %s", (name, max, expected) => {
    const out = max === undefined ? truncateMiddle(name) : truncateMiddle(name, max);
    expect(out).toBe(expected);
    expect(Array.from(out).length).toBeLessThanOrEqual(max ?? 40);
  });
});

describe("cn", () => {
  it("joins conditional parts and lets the later conflicting utility win", () => {
    const hidden: boolean = false;
    expect(cn("px-2 py-1", hidden && "hidden", { "text-sm": true }, "px-4")).toBe("py-1 text-sm px-4");
  });
});
