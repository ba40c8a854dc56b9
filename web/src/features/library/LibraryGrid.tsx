// The library's cards, a row of them at a time: only the rows in view and a screenful or so beyond are drawn, so a
// folder of thousands of files opens as fast as a small one.
import { useEffect, useState } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { ScrollArea } from "../../components/ui/scroll-area";
import type { LibraryEntry } from "../../lib/types";
import { LibraryCard } from "./LibraryCard";
import { gridColumns } from "./libraryRules";

// Between cards and around the grid, in pixels.
const GAP = 12;
const PADDING = 16;
// Below a card's picture: its name and its facts.
const CARD_TEXT_HEIGHT = 54;
// Rows drawn beyond each edge of the view: about a screenful, so a quick scroll does not show an empty band.
const OVERSCAN_ROWS = 6;

function useGridColumns(): number {
  const [columns, setColumns] = useState(() => gridColumns(window.innerWidth));
  useEffect(() => {
    const follow = () => setColumns(gridColumns(window.innerWidth));
    window.addEventListener("resize", follow);
    return () => window.removeEventListener("resize", follow);
  }, []);
  return columns;
}

interface GridRowsProps {
  entries: readonly LibraryEntry[];
  selected: ReadonlySet<string>;
  onToggle(path: string): void;
  viewport: HTMLDivElement;
}

function GridRows({ entries, selected, onToggle, viewport }: GridRowsProps) {
  const columns = useGridColumns();
  const rows = Math.ceil(entries.length / columns);
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => viewport,
    // A card's picture is 16:9 of the card's width; each row is measured once drawn.
    estimateSize: () => ((viewport.clientWidth - 2 * PADDING - (columns - 1) * GAP) / columns) * (9 / 16) + CARD_TEXT_HEIGHT,
    getItemKey: (row) => entries[row * columns]?.path ?? row,
    gap: GAP,
    paddingStart: PADDING,
    paddingEnd: PADDING,
    overscan: OVERSCAN_ROWS,
  });
  useEffect(() => virtualizer.measure(), [virtualizer, columns]);

  return (
    <div style={{ height: virtualizer.getTotalSize(), position: "relative" }} data-testid="library-grid">
      {virtualizer.getVirtualItems().map((row) => (
        <div
          key={row.key}
          data-index={row.index}
          ref={virtualizer.measureElement}
          className="absolute grid"
          style={{
            top: 0,
            left: PADDING,
            right: PADDING,
            gap: GAP,
            gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
            transform: `translateY(${row.start}px)`,
          }}
        >
          {entries.slice(row.index * columns, (row.index + 1) * columns).map((entry) => (
            <LibraryCard key={entry.path} entry={entry} selected={selected.has(entry.path)} onToggle={onToggle} />
          ))}
        </div>
      ))}
    </div>
  );
}

export function LibraryGrid(props: Omit<GridRowsProps, "viewport">) {
  // Held as state, so the rows mount once the scrolling element exists and are handed it directly.
  const [viewport, setViewport] = useState<HTMLDivElement | null>(null);
  return (
    <ScrollArea className="min-h-0 flex-1" viewportRef={setViewport}>
      {viewport !== null && <GridRows {...props} viewport={viewport} />}
    </ScrollArea>
  );
}
