// Rules of the kit's two-thumb range slider: where a thumb goes for a pointer position or a key, held apart from
// the other thumb. Pure: values in, values out.

export interface RangeBounds {
  min: number;
  max: number;
  step: number;
  /** Closest the two thumbs may come. */
  minGap: number;
}

export type Thumb = 0 | 1;

// Values on the step grid carry float noise (0.1 * 3 = 0.30000000000000004); rounding to the step's decimals keeps
// the values the user sees and the values sent equal.
function decimalsOf(step: number): number {
  const text = String(step);
  const dot = text.indexOf(".");
  return dot === -1 ? 0 : text.length - dot - 1;
}

/** The nearest value on the step grid from `min`, inside min..max. */
export function snapToStep(value: number, { min, max, step }: Pick<RangeBounds, "min" | "max" | "step">): number {
  if (!(max > min)) return min;
  const snapped = min + Math.round((value - min) / step) * step;
  const rounded = Number(snapped.toFixed(decimalsOf(step) + 1));
  return Math.min(max, Math.max(min, rounded));
}

/**
 * The pair after asking thumb `thumb` to go to `target`. A thumb stops `minGap` short of the other and never moves
 * it; a pair that is already closer (set from outside) lets the thumb move away but not nearer.
 */
export function moveThumb(values: readonly [number, number], thumb: Thumb, target: number, bounds: RangeBounds): [number, number] {
  const [start, end] = values;
  const { min, max, minGap } = bounds;
  const t = Math.min(max, Math.max(min, target));
  if (thumb === 0) {
    const highest = Math.max(min, Math.max(end - minGap, Math.min(start, end)));
    return [Math.min(t, highest), end];
  }
  const lowest = Math.min(max, Math.min(start + minGap, Math.max(end, start)));
  return [start, Math.max(t, lowest)];
}

/** The thumb a press on the track at `value` takes: the nearer one; past both ends, the one on that side. */
export function nearerThumb(values: readonly [number, number], value: number): Thumb {
  const [start, end] = values;
  if (value <= start) return 0;
  if (value >= end) return 1;
  return value - start <= end - value ? 0 : 1;
}

/** The value a key asks a thumb for, or null for keys the slider leaves alone. */
export function keyTarget(key: string, shift: boolean, current: number, bounds: Pick<RangeBounds, "min" | "max" | "step">): number | null {
  const { min, max, step } = bounds;
  const small = shift ? step * 10 : step;
  switch (key) {
    case "ArrowRight":
    case "ArrowUp":
      return snapToStep(current + small, bounds);
    case "ArrowLeft":
    case "ArrowDown":
      return snapToStep(current - small, bounds);
    case "PageUp":
      return snapToStep(current + step * 10, bounds);
    case "PageDown":
      return snapToStep(current - step * 10, bounds);
    case "Home":
      return min;
    case "End":
      return max;
    default:
      return null;
  }
}
