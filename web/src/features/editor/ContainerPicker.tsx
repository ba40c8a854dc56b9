import { Chip } from "../../components/ui/chip";
import { Label } from "../../components/ui/label";
import type { EncodingPreset, VideoMetadata } from "../../lib/types";
import { containerChoices, copyLeavesOut, copyProblem, isContainerCompatible } from "./editorRules";

export function ContainerPicker({
  config,
  source,
  onChange,
}: {
  config: EncodingPreset;
  /** The shown video's streams: a copied stream fits only some containers. */
  source: VideoMetadata | null;
  onChange(config: EncodingPreset): void;
}) {
  // A container chosen before the codec changed to Copy stays chosen; the sentence says why it cannot be used.
  const problem = copyProblem(source, config);
  const leftOut = problem === null ? copyLeavesOut(source, config) : null;
  return (
    <div className="grid gap-2">
      <Label className="text-xs text-muted-foreground">Container format</Label>
      <div role="radiogroup" aria-label="Container format" className="flex flex-wrap gap-2">
        {containerChoices.map((container) => {
          const candidate = { ...config, container };
          const compatible = isContainerCompatible(candidate) && copyProblem(source, candidate) === null;
          const selected = config.container === container;
          return (
            <Chip
              key={container}
              role="radio"
              aria-checked={selected}
              selected={selected}
              data-testid={`container-${container}`}
              disabled={!compatible}
              onClick={() => onChange(candidate)}
            >
              <span className="font-mono">.{container}</span>
              {!compatible && <span className="text-xs text-muted-foreground"> (incompatible)</span>}
            </Chip>
          );
        })}
      </div>
      {problem !== null && (
        <p role="alert" data-testid="container-copy-problem" className="text-xs text-destructive">
          {problem}
        </p>
      )}
      {leftOut !== null && (
        <p data-testid="container-left-out" className="text-xs text-amber-600 dark:text-amber-400">
          {leftOut}
        </p>
      )}
    </div>
  );
}
