import { memo } from "react";
import { FileVideo2, Square, SquareCheckBig } from "lucide-react";
import { ToggleCard } from "../../components/ui/toggle-card";
import type { LibraryEntry } from "../../lib/types";
import { cn } from "../../lib/utils";
import { cardInfo } from "./libraryRules";

export interface LibraryCardProps {
  entry: LibraryEntry;
  selected: boolean;
  onToggle(path: string): void;
}

export const LibraryCard = memo(function LibraryCard({ entry, selected, onToggle }: LibraryCardProps) {
  const info = cardInfo(entry);
  return (
    <ToggleCard
      checked={selected}
      aria-label={entry.filename}
      data-testid={`library-card-${entry.filename}`}
      onClick={() => onToggle(entry.path)}
      className="group min-w-0 overflow-hidden"
    >
      <div className="relative flex aspect-video w-full items-center justify-center bg-zinc-900">
        <FileVideo2 className="h-10 w-10 text-zinc-500" aria-hidden="true" />
        <span
          className={cn(
            "absolute right-2 top-2 flex h-5 w-5 items-center justify-center rounded",
            selected ? "bg-primary text-primary-foreground" : "bg-black/40 text-white/80",
          )}
        >
          {selected ? <SquareCheckBig className="h-3.5 w-3.5" aria-hidden="true" /> : <Square className="h-3.5 w-3.5" aria-hidden="true" />}
        </span>
      </div>
      <div className="space-y-0.5 px-2.5 py-2">
        <div className="truncate text-[13px] font-medium" title={entry.filename}>
          {entry.filename}
        </div>
        {info === null ? (
          <div className="font-mono text-[10px] text-warning">unreadable</div>
        ) : (
          <div className="truncate font-mono text-[10px] text-muted-foreground">{info}</div>
        )}
      </div>
    </ToggleCard>
  );
});
