import { Label } from "../../components/ui/label";
import type { EncodingPreset } from "../../lib/types";
import { cn } from "../../lib/utils";
import { containerChoices, isContainerCompatible } from "./editorRules";

export function ContainerPicker({ config, onChange }: { config: EncodingPreset; onChange(config: EncodingPreset): void }) {
  return (
    <div className="grid gap-2">
      <Label className="text-xs text-muted-foreground">Container format</Label>
      <div role="radiogroup" aria-label="Container format" className="flex flex-wrap gap-2">
        {containerChoices.map((container) => {
          const compatible = isContainerCompatible({ ...config, container });
          const selected = config.container === container;
          return (
            <button
              key={container}
              type="button"
              role="radio"
              aria-checked={selected}
              data-testid={`container-${container}`}
              disabled={!compatible}
              onClick={() => onChange({ ...config, container })}
              className={cn(
                "rounded-md border px-3 py-1.5 font-mono text-sm transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
                selected ? "border-primary bg-primary/10 text-primary" : "border-input hover:bg-accent",
                !compatible && "cursor-not-allowed opacity-50 hover:bg-transparent",
              )}
            >
              .{container}
              {!compatible && <span className="font-sans text-xs text-muted-foreground"> (incompatible)</span>}
            </button>
          );
        })}
      </div>
    </div>
  );
}
