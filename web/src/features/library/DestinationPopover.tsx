import { RowButton } from "../../components/ui/row-button";
import { accentProperties } from "../../lib/accent";
import { libraryDestinations } from "./destinations";

export interface DestinationPopoverProps {
  onPick(destinationId: string): void;
  onClose(): void;
}

/** The destination list above "Send to…"; a click anywhere outside closes it. */
export function DestinationPopover({ onPick, onClose }: DestinationPopoverProps) {
  return (
    <>
      <div className="fixed inset-0 z-40" aria-hidden="true" onClick={onClose} data-testid="library-dest-backdrop" />
      <div
        role="listbox"
        aria-label="Pick destination"
        className="absolute bottom-full right-0 z-50 mb-2 w-72 rounded-lg border bg-popover p-2 text-popover-foreground shadow-lg"
      >
        <div className="px-2 pb-1.5 pt-1 text-[10px] font-medium uppercase tracking-wide text-muted-foreground">Pick destination</div>
        <div className="max-h-72 overflow-y-auto">
          {libraryDestinations.length === 0 ? (
            <div className="px-2 py-3 text-xs text-muted-foreground">No destinations available.</div>
          ) : (
            libraryDestinations.map((d) => (
              <RowButton key={d.id} role="option" aria-selected={false} data-testid={`library-dest-${d.id}`} onClick={() => onPick(d.id)}>
                <span
                  data-testid={`library-dest-dot-${d.id}`}
                  className="h-2 w-2 shrink-0 rounded-full bg-[color:var(--brand)] dark:bg-[color:var(--brand-dark)]"
                  style={accentProperties(d.accent)}
                />
                <span className="min-w-0">
                  <span className="block truncate text-sm">{d.name}</span>
                  <span className="block truncate text-[11px] text-muted-foreground">{d.info}</span>
                </span>
              </RowButton>
            ))
          )}
        </div>
      </div>
    </>
  );
}
