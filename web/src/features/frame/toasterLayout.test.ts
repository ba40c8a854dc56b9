import { describe, expect, it } from "vitest";
import { foldToasts, foldedLine, toasterPlacement, type Box } from "./toasterLayout";

describe("folding notices", () => {
  it.each([
    [0, [], 0],
    [2, [0, 1], 0],
    [3, [0, 1, 2], 0],
    // the newest three show, in arrival order; the older ones wait
    [8, [5, 6, 7], 5],
  ])("%i notices", (n, shown, folded) => {
    const toasts = Array.from({ length: n }, (_, i) => i);
    expect(foldToasts(toasts)).toEqual({ shown, folded });
  });
  it("says how many wait", () => expect(foldedLine(5)).toBe("and 5 more"));
});

describe("the stack's place", () => {
  const window = { width: 1280, height: 800 };
  // a centred dialog of the given width and height
  const centred = (w: number, h: number, view = window): Box => ({
    left: (view.width - w) / 2,
    right: (view.width + w) / 2,
    top: (view.height - h) / 2,
    bottom: (view.height + h) / 2,
  });
  it.each<[string, { width: number; height: number }, number, Box[], object]>([
    ["nothing open", window, 300, [], { mode: "corner", width: 360 }],
    ["no notices", window, 0, [centred(900, 640)], { mode: "corner", width: 360 }],
    ["a narrow dialog leaves room", window, 300, [centred(480, 500)], { mode: "corner", width: 360 }],
    ["Settings at 1280 just leaves room", window, 300, [centred(520, 680)], { mode: "corner", width: 360 }],
    // Settings (520 wide) in a 1200-pixel window: 316 px remain at its right
    [
      "a dialog reaching into the corner",
      { width: 1200, height: 800 },
      300,
      [centred(520, 680, { width: 1200, height: 800 })],
      { mode: "beside", width: 316 },
    ],
    // the history (900 wide) leaves 166 px: the notices go beneath it
    ["a wide dialog", window, 300, [centred(900, 640)], { mode: "under", width: 360 }],
    [
      "Settings in the smallest window",
      { width: 960, height: 600 },
      200,
      [centred(520, 510, { width: 960, height: 600 })],
      { mode: "under", width: 360 },
    ],
    // a menu at the top does not reach a short stack at the bottom
    ["a menu under the header", window, 200, [{ left: 1000, right: 1250, top: 56, bottom: 300 }], { mode: "corner", width: 360 }],
    ["the library's destination list", window, 200, [{ left: 980, right: 1268, top: 420, bottom: 740 }], { mode: "under", width: 360 }],
  ])("%s", (_name, view, height, open, placement) => expect(toasterPlacement(view, height, open)).toEqual(placement));
});
