import { describe, expect, it } from "vitest";
import { keyTarget, moveThumb, nearerThumb, snapToStep, type RangeBounds } from "./range";

const bounds: RangeBounds = { min: 0, max: 20, step: 0.1, minGap: 0.5 };

describe("moveThumb", () => {
  it.each([
    ["the start moves freely below the end", [2, 8], 0, 5, [5, 8]],
    ["the start pushed past the end stops 0.5 s before it", [2, 8], 0, 14, [7.5, 8]],
    ["the end pushed past the start stops 0.5 s after it", [4, 12], 1, 1, [4, 4.5]],
    ["the end stops at the length", [4, 12], 1, 25, [4, 20]],
    ["the start stops at 0", [4, 12], 0, -3, [0, 12]],
    ["thumbs closer than the gap may move apart", [7.8, 8], 0, 7, [7, 8]],
    ["but not nearer", [7.8, 8], 0, 7.9, [7.8, 8]],
    ["an end closer than the gap may move apart", [7.8, 8], 1, 9, [7.8, 9]],
    ["a gap wider than the video keeps the start at 0", [0, 0.3], 0, 0.2, [0, 0.3]],
  ] as const)("%s", (_name, values, thumb, target, out) => {
    const next = moveThumb(values, thumb, target, bounds);
    expect(next[0]).toBeCloseTo(out[0], 9);
    expect(next[1]).toBeCloseTo(out[1], 9);
  });
});

describe("snapToStep and keyTarget", () => {
  it.each([
    [0.30000000000000004, 0.3],
    [7.46, 7.5],
    [-1, 0],
    [21, 20],
  ])("%s snaps to %s", (value, snapped) => {
    expect(snapToStep(value, bounds)).toBe(snapped);
  });

  it.each([
    ["ArrowRight", false, 2, 2.1],
    ["ArrowUp", false, 2, 2.1],
    ["ArrowLeft", false, 2, 1.9],
    ["ArrowRight", true, 2, 3],
    ["PageUp", false, 2, 3],
    ["PageDown", false, 2, 1],
    ["Home", false, 7, 0],
    ["End", false, 7, 20],
    ["Tab", false, 7, null],
  ] as const)("%s (shift %s) from %s asks for %s", (key, shift, current, target) => {
    expect(keyTarget(key, shift, current, bounds)).toBe(target);
  });

  it.each([
    [1, 0],
    [4, 0],
    [6, 1],
    [13, 1],
  ])("a press at %s takes thumb %s of [3, 8]", (value, thumb) => {
    expect(nearerThumb([3, 8], value)).toBe(thumb);
  });
});
