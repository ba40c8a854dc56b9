// The library's cards, a row of them at a time: only the rows in view and about a screenful beyond each edge are
// drawn, so a folder of thousands of files opens as quickly as a small one.
import { useCallback, useEffect, useState } from "react";
import { WindowedList } from "../../components/ui/windowed-list";
import type { LibraryEntry } from "../../lib/types";
import { LibraryCard } from "./LibraryCard";
import { cardRowEstimate, gridColumns } from "./libraryRules";

// Between cards and around the grid, in pixels; and the height of a card's name and facts below its picture.
const GAP = 12;
const PADDING = 16;
const CARD_TEXT_HEIGHT = 54;

function useGridColumns(): number {
  const [columns, setColumns] = useState(() => gridColumns(window.innerWidth));
  useEffect(() => {
    const follow = () => setColumns(gridColumns(window.innerWidth));
    window.addEventListener("resize", follow);
    return () => window.removeEventListener("resize", follow);
  }, []);
  return columns;
}

interface LibraryGridProps {
  entries: readonly LibraryEntry[];
  selected: ReadonlySet<string>;
  onToggle(path: string): void;
}

export function LibraryGrid({ entries, selected, onToggle }: LibraryGridProps) {
  const columns = useGridColumns();
  const itemKey = useCallback((row: number) => entries[row * columns]?.path ?? row, [entries, columns]);
  const estimateSize = useCallback((_row: number, width: number) => cardRowEstimate(width - 2 * PADDING, columns, GAP, CARD_TEXT_HEIGHT), [columns]);
  const renderItem = useCallback(
    (row: number) => (
      <div className="grid" style={{ gap: GAP, gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
        {entries.slice(row * columns, (row + 1) * columns).map((entry) => (
          <LibraryCard key={entry.path} entry={entry} selected={selected.has(entry.path)} onToggle={onToggle} />
        ))}
      </div>
    ),
    [entries, columns, selected, onToggle],
  );
  return (
    <WindowedList
      count={Math.ceil(entries.length / columns)}
      estimateSize={estimateSize}
      itemKey={itemKey}
      renderItem={renderItem}
      overscan={6}
      gap={GAP}
      padding={PADDING}
      contentTestId="library-grid"
    />
  );
}
