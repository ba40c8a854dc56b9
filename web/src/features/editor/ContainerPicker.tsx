import { Chip } from "../../components/ui/chip";
import { Label } from "../../components/ui/label";
import type { EncodingPreset } from "../../lib/types";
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
            <Chip
              key={container}
              role="radio"
              aria-checked={selected}
              selected={selected}
              data-testid={`container-${container}`}
              disabled={!compatible}
              onClick={() => onChange({ ...config, container })}
            >
              <span className="font-mono">.{container}</span>
              {!compatible && <span className="text-xs text-muted-foreground"> (incompatible)</span>}
            </Chip>
          );
        })}
      </div>
    </div>
  );
}
