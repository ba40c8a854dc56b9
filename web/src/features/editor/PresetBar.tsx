import { useEffect, useMemo, useState } from "react";
import { Save, Trash2 } from "lucide-react";
import { Button } from "../../components/ui/button";
import { ConfirmDialog } from "../../components/ui/confirm-dialog";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../../components/ui/select";
import type { EncodingPreset } from "../../lib/types";
import { useEncodeConfigStore } from "../../stores/encodeConfigStore";
import { usePresetsStore } from "../../stores/presetsStore";
import { useVideosStore } from "../../stores/videosStore";
import { applyTargetText, presetOptionLabel, presetShown } from "./editorRules";
import { SavePresetDialog } from "./SavePresetDialog";

export function PresetBar({ config }: { config: EncodingPreset | null }) {
  const presets = usePresetsStore((s) => s.presets);
  const selectedIds = useVideosStore((s) => s.selectedIds);
  const configs = useEncodeConfigStore((s) => s.configsByVideoId);
  const [saveOpen, setSaveOpen] = useState(false);
  // The preset asked about stays named while the dialog closes.
  const [deleting, setDeleting] = useState<EncodingPreset | null>(null);
  const [asking, setAsking] = useState(false);

  useEffect(() => {
    void usePresetsStore.getState().refresh();
  }, []);

  // What the settings are, not what was last picked here: another video, an edit or a deleted preset changes it.
  // Choosing the preset shown is then a choice of what is already there, and every other choice applies.
  const chosen = useMemo(
    () =>
      presetShown(
        [...selectedIds].map((id) => configs[id]),
        presets,
      ),
    [selectedIds, configs, presets],
  );
  const count = selectedIds.size;

  const apply = (id: string) => {
    const preset = presets.find((p) => p.id === id);
    if (!preset) return;
    useEncodeConfigStore.getState().applyPresetToSelected(selectedIds, preset);
  };

  const remove = async (preset: EncodingPreset) => {
    setAsking(false);
    try {
      await usePresetsStore.getState().remove(preset.id);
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
            onClick={() => {
              setDeleting(chosen);
              setAsking(true);
            }}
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
      <ConfirmDialog
        data-testid="preset-delete-dialog"
        open={asking && deleting !== null}
        title={`Delete preset "${deleting?.name ?? ""}"?`}
        description="It leaves the preset list. Videos set up with it keep their settings."
        confirmLabel="Delete"
        onConfirm={() => deleting !== null && void remove(deleting)}
        onCancel={() => setAsking(false)}
      />
    </div>
  );
}
