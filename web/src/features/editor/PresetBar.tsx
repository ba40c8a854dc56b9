import { useEffect, useState } from "react";
import { Save, Trash2 } from "lucide-react";
import { Button } from "../../components/ui/button";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../../components/ui/select";
import type { EncodingPreset } from "../../lib/types";
import { useEncodeConfigStore } from "../../stores/encodeConfigStore";
import { usePresetsStore } from "../../stores/presetsStore";
import { useVideosStore } from "../../stores/videosStore";
import { applyTargetText, presetOptionLabel } from "./editorRules";
import { SavePresetDialog } from "./SavePresetDialog";

export function PresetBar({ config }: { config: EncodingPreset | null }) {
  const presets = usePresetsStore((s) => s.presets);
  const selectedIds = useVideosStore((s) => s.selectedIds);
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [saveOpen, setSaveOpen] = useState(false);

  useEffect(() => {
    void usePresetsStore.getState().refresh();
  }, []);

  const chosen = presets.find((p) => p.id === chosenId) ?? null;
  const count = selectedIds.size;

  const apply = (id: string) => {
    if (id === chosenId) return;
    const preset = presets.find((p) => p.id === id);
    if (!preset) return;
    useEncodeConfigStore.getState().applyPresetToSelected(selectedIds, preset);
    setChosenId(id);
  };

  const remove = async (preset: EncodingPreset) => {
    if (!window.confirm(`Delete preset "${preset.name}"?`)) return;
    try {
      await usePresetsStore.getState().remove(preset.id);
      setChosenId(null);
    } catch (e) {
      console.error("delete_preset failed", e);
    }
  };

  return (
    <div data-testid="preset-bar" className="flex flex-wrap items-center gap-3 rounded-xl border bg-card p-3 shadow-sm">
      <div className="w-64">
        <Select value={chosen?.id ?? ""} onValueChange={apply} disabled={count === 0}>
          <SelectTrigger data-testid="preset-select" aria-label="Apply preset">
            <SelectValue placeholder="Apply preset…" />
          </SelectTrigger>
          <SelectContent>
            {presets.map((p) => (
              <SelectItem key={p.id} value={p.id} data-testid={`preset-select-${p.id}`}>
                {presetOptionLabel(p)}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </div>
      <span data-testid="preset-target" className="text-xs text-muted-foreground">
        {applyTargetText(count)}
      </span>
      <div className="ml-auto flex items-center gap-2">
        {chosen !== null && !chosen.isBuiltin && (
          <Button
            variant="ghost"
            size="icon"
            aria-label="Delete preset"
            title="Delete preset"
            data-testid="preset-delete"
            onClick={() => void remove(chosen)}
          >
            <Trash2 className="h-4 w-4" aria-hidden="true" />
          </Button>
        )}
        <Button variant="outline" size="sm" disabled={config === null} onClick={() => setSaveOpen(true)} data-testid="preset-save">
          <Save className="h-3.5 w-3.5" aria-hidden="true" />
          Save as preset…
        </Button>
      </div>
      <SavePresetDialog open={saveOpen} base={config} onClose={() => setSaveOpen(false)} />
    </div>
  );
}
