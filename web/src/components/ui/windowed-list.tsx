// A scrolling list that draws only the items in view and a few beyond, so a list of many thousands opens and scrolls
// as a short one does. The queue, the history and the library's rows of cards all scroll through this.
import { useState, type Key, type ReactNode } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { cn } from "../../lib/utils";
import { ScrollArea } from "./scroll-area";

export interface WindowedListProps {
  count: number;
  /** The height of an item not drawn yet, given the scrolling box's width; each item is measured once drawn. */
  estimateSize(index: number, viewportWidth: number): number;
  itemKey(index: number): Key;
  renderItem(index: number): ReactNode;
  /** Items drawn beyond each edge of the view. */
  overscan: number;
  /** Pixels between items, and around them inside the scrolling box. */
  gap?: number;
  padding?: number;
  /**
   * Takes the rest of a flex column by default. The box must get its height from the layout, never from its
   * content: a box as tall as nothing shows no item, so it draws none.
   */
  className?: string;
  "data-testid"?: string;
  /** On the box that spans every item, drawn or not. */
  contentTestId?: string;
}

type ItemsProps = Omit<WindowedListProps, "className" | "data-testid"> & { viewport: HTMLDivElement };

// Kept apart from the scroll area so that a scroll re-renders only this, not the scroll area's own parts.
function WindowedItems({ count, estimateSize, itemKey, renderItem, overscan, gap = 0, padding = 0, contentTestId, viewport }: ItemsProps) {
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => viewport,
    estimateSize: (i) => estimateSize(i, viewport.clientWidth),
    getItemKey: itemKey,
    overscan,
    gap,
    paddingStart: padding,
    paddingEnd: padding,
  });
  return (
    <div style={{ height: virtualizer.getTotalSize(), position: "relative" }} data-testid={contentTestId}>
      {virtualizer.getVirtualItems().map((item) => (
        <div
          key={item.key}
          data-index={item.index}
          ref={virtualizer.measureElement}
          style={{ position: "absolute", top: 0, left: padding, right: padding, transform: `translateY(${item.start}px)` }}
        >
          {renderItem(item.index)}
        </div>
      ))}
    </div>
  );
}

export function WindowedList({ className, "data-testid": testId, ...items }: WindowedListProps) {
  // Held as state, so the items mount once the scrolling element exists and are handed it directly.
  const [viewport, setViewport] = useState<HTMLDivElement | null>(null);
  return (
    <ScrollArea className={cn("min-h-0 flex-1", className)} viewportRef={setViewport} data-testid={testId}>
      {viewport !== null && <WindowedItems {...items} viewport={viewport} />}
    </ScrollArea>
  );
}
