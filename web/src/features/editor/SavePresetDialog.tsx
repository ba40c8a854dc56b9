import { useState, type FormEvent } from "react";
import { Button } from "../../components/ui/button";
import { ErrorMessage } from "../../components/ui/error-message";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "../../components/ui/dialog";
import { Input } from "../../components/ui/input";
import { Label } from "../../components/ui/label";
import { toAppError } from "../../lib/errors";
import type { EncodingPreset } from "../../lib/types";
import { usePresetsStore } from "../../stores/presetsStore";

interface Props {
  open: boolean;
  base: EncodingPreset | null;
  onClose(): void;
  onSaved?(preset: EncodingPreset): void;
}

export function SavePresetDialog({ open, base, onClose, onSaved }: Props) {
  const [name, setName] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (base === null || saving) return;
    const trimmed = name.trim();
    if (trimmed === "") {
      setError("Name cannot be empty.");
      return;
    }
    setError(null);
    setSaving(true);
    try {
      const stored = await usePresetsStore.getState().save({ ...structuredClone(base), id: crypto.randomUUID(), name: trimmed, isBuiltin: false });
      onSaved?.(stored);
      setName("");
      onClose();
    } catch (err) {
      setError(toAppError(err).message);
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={(o) => !o && onClose()}>
      <DialogContent data-testid="save-preset-dialog" className="max-w-[420px]">
        <form onSubmit={(e) => void submit(e)} className="grid gap-4">
          <DialogHeader>
            <DialogTitle>Save preset</DialogTitle>
            <DialogDescription>Saves the current encoding settings under this name. Appears in the preset dropdown.</DialogDescription>
          </DialogHeader>
          <div className="grid gap-1.5">
            <Label htmlFor="preset-name">Preset name</Label>
            <Input
              id="preset-name"
              data-testid="preset-name"
              autoFocus
              placeholder="e.g. Marketing 1080p H.264"
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
          </div>
          {error !== null && (
            <div
              data-testid="save-preset-error"
              className="rounded-md border border-destructive/40 bg-destructive/10 px-3 py-2 text-sm text-destructive"
            >
              <ErrorMessage message={error} />
            </div>
          )}
          <DialogFooter>
            <Button type="button" variant="outline" onClick={onClose}>
              Cancel
            </Button>
            <Button type="submit" disabled={saving || base === null} data-testid="preset-save-submit">
              {saving ? "Saving…" : "Save"}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
