// The stored presets (built-in and the user's). The editor's issue extends this
// store with its own actions; the frame only refreshes it at start-up.
import { create } from "zustand";
import { listPresets } from "../lib/api";
import type { EncodingPreset } from "../lib/types";

interface PresetsState {
  presets: EncodingPreset[];
  refresh(): Promise<void>;
}

export const usePresetsStore = create<PresetsState>()((set) => ({
  presets: [],
  async refresh() {
    try {
      set({ presets: await listPresets() });
    } catch {
      // keep the previous list
    }
  },
}));
