// The stored presets (built-in and the user's), as list_presets orders them.
import { create } from "zustand";
import { deletePreset, listPresets, savePreset } from "../lib/api";
import { toAppError } from "../lib/errors";
import type { EncodingPreset } from "../lib/types";

interface PresetsState {
  presets: EncodingPreset[];
  loading: boolean;
  /** The last failed refresh's message, or null. */
  error: string | null;
  refresh(): Promise<void>;
  /** Stores the preset, reloads the list and returns the preset as stored; a failure reaches the caller. */
  save(preset: EncodingPreset): Promise<EncodingPreset>;
  /** Deletes the preset and reloads the list; a failure reaches the caller. */
  remove(id: string): Promise<void>;
}

export const usePresetsStore = create<PresetsState>()((set, get) => ({
  presets: [],
  loading: false,
  error: null,
  async refresh() {
    set({ loading: true, error: null });
    try {
      set({ presets: await listPresets(), loading: false });
    } catch (e) {
      set({ loading: false, error: toAppError(e).message });
    }
  },
  async save(preset) {
    const stored = await savePreset(preset);
    await get().refresh();
    return stored;
  },
  async remove(id) {
    await deletePreset(id);
    await get().refresh();
  },
}));
