// Where the notice stack goes and how much of it shows, as plain functions of the window, the stack and what
// is open on screen, so that a table test covers them.

/** At most this many notices show at once; older ones wait, folded into "and N more". */
export const MAX_SHOWN_TOASTS = 3;
export const TOASTER_WIDTH = 360;
/** Below this width a notice's text no longer reads well beside an open dialog. */
export const TOASTER_MIN_WIDTH = 260;
export const TOASTER_RIGHT = 16;
export const TOASTER_BOTTOM = 36;
/** Space kept between the stack and a dialog or list beside it. */
export const TOASTER_GAP = 8;

/** The newest notices that show, in arrival order, and how many older ones are folded away. */
export function foldToasts<T>(toasts: readonly T[], max = MAX_SHOWN_TOASTS): { shown: T[]; folded: number } {
  const folded = Math.max(0, toasts.length - max);
  return { shown: toasts.slice(folded), folded };
}

export const foldedLine = (n: number) => `and ${n} more`;

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * corner: the usual place at the lower right. beside: still at the right edge, narrowed so it clears the open
 * dialogs and lists. under: no room beside them, so the stack stays where it is but beneath them, where it
 * can neither hide nor catch a click meant for their buttons.
 */
export type ToasterMode = "corner" | "beside" | "under";

export interface ToasterPlacement {
  mode: ToasterMode;
  width: number;
}

const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/** The stack's place for a window of the given size, a stack of the given height and the boxes of what is open. */
export function toasterPlacement(viewport: { width: number; height: number }, stackHeight: number, open: readonly Box[]): ToasterPlacement {
  const right = viewport.width - TOASTER_RIGHT;
  const bottom = viewport.height - TOASTER_BOTTOM;
  const stack: Box = { left: right - TOASTER_WIDTH, right, top: bottom - stackHeight, bottom };
  const blocking = open.filter((box) => overlaps(box, stack));
  if (stackHeight <= 0 || blocking.length === 0) return { mode: "corner", width: TOASTER_WIDTH };
  const free = right - (Math.max(...blocking.map((b) => b.right)) + TOASTER_GAP);
  if (free >= TOASTER_MIN_WIDTH) return { mode: "beside", width: Math.min(TOASTER_WIDTH, free) };
  return { mode: "under", width: TOASTER_WIDTH };
}
