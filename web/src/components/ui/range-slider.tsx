import { useRef, type KeyboardEvent, type PointerEvent } from "react";
import { keyTarget, moveThumb, nearerThumb, snapToStep, type RangeBounds, type Thumb } from "../../lib/range";
import { cn } from "../../lib/utils";

interface Props extends RangeBounds {
  value: readonly [number, number];
  onValueChange(value: [number, number]): void;
  /** The accessible names of the two thumbs. */
  thumbLabels: readonly [string, string];
  /** How a thumb's value is read out (its aria-valuetext). */
  valueText?(value: number): string;
  className?: string;
  "data-testid"?: string;
}

// The kit's one-thumb slider is Radix's; two thumbs are our own. Radix lets a dragged thumb cross the other and
// from then on moves the other one, so a thumb pushed against its neighbour ended up dragging it along. Here each
// thumb stays the one the user took, and stops short of the other (drawn like the kit's slider).
export function RangeSlider({ min, max, step, minGap, value, onValueChange, thumbLabels, valueText, className, ...rest }: Props) {
  const track = useRef<HTMLDivElement>(null);
  const thumbs = useRef<(HTMLSpanElement | null)[]>([null, null]);
  const dragging = useRef<Thumb | null>(null);
  const bounds: RangeBounds = { min, max, step, minGap };
  const span = max - min;
  const percent = (v: number) => (span > 0 ? ((v - min) / span) * 100 : 0);

  const valueAt = (clientX: number): number => {
    const rect = track.current?.getBoundingClientRect();
    if (!rect || rect.width <= 0) return min;
    const ratio = Math.min(1, Math.max(0, (clientX - rect.left) / rect.width));
    return snapToStep(min + ratio * span, bounds);
  };

  const go = (thumb: Thumb, target: number) => {
    const next = moveThumb(value, thumb, target, bounds);
    if (next[0] !== value[0] || next[1] !== value[1]) onValueChange(next);
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    const pressed = thumbs.current.findIndex((t) => t !== null && t.contains(event.target as Node));
    const target = valueAt(event.clientX);
    const thumb: Thumb = pressed === 0 || pressed === 1 ? pressed : nearerThumb(value, target);
    dragging.current = thumb;
    event.currentTarget.setPointerCapture(event.pointerId);
    event.preventDefault();
    thumbs.current[thumb]?.focus();
    // A press on a thumb takes it where it is; a press on the track brings the nearer thumb there.
    if (pressed === -1) go(thumb, target);
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (dragging.current === null) return;
    go(dragging.current, valueAt(event.clientX));
  };

  const onPointerEnd = (event: PointerEvent<HTMLDivElement>) => {
    if (dragging.current === null) return;
    dragging.current = null;
    if (event.currentTarget.hasPointerCapture(event.pointerId)) event.currentTarget.releasePointerCapture(event.pointerId);
  };

  const onKeyDown = (thumb: Thumb) => (event: KeyboardEvent<HTMLSpanElement>) => {
    const target = keyTarget(event.key, event.shiftKey, value[thumb], bounds);
    if (target === null) return;
    event.preventDefault();
    go(thumb, target);
  };

  return (
    <div
      className={cn("flex h-5 w-full touch-none select-none px-2", className)}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerEnd}
      onPointerCancel={onPointerEnd}
      {...rest}
    >
      {/* The thumbs stand on the track's own width, so their centres reach both of its ends. */}
      <div className="relative flex w-full items-center">
        <div ref={track} className="relative h-1.5 w-full grow overflow-hidden rounded-full bg-primary/20">
          <div className="absolute h-full bg-primary" style={{ left: `${percent(value[0])}%`, right: `${100 - percent(value[1])}%` }} />
        </div>
        {([0, 1] as const).map((i) => (
          <span
            key={i}
            ref={(el) => {
              thumbs.current[i] = el;
            }}
            role="slider"
            tabIndex={0}
            aria-label={thumbLabels[i]}
            aria-orientation="horizontal"
            aria-valuemin={min}
            aria-valuemax={max}
            aria-valuenow={value[i]}
            aria-valuetext={valueText?.(value[i])}
            onKeyDown={onKeyDown(i)}
            className="absolute block h-4 w-4 -translate-x-1/2 rounded-full border border-primary/50 bg-background shadow transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
            style={{ left: `${percent(value[i])}%` }}
          />
        ))}
      </div>
    </div>
  );
}
