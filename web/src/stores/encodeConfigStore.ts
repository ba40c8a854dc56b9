// Each video's manual encoding configuration, kept in the page's memory until it is
// closed (nothing here is stored by the back end).
import { create } from "zustand";
import type { EncodingPreset } from "../lib/types";

interface EncodeConfigState {
  configsByVideoId: Record<string, EncodingPreset>;
  setConfig(videoId: string, config: EncodingPreset): void;
  /** Gives every listed video its own copy of the preset. */
  applyPresetToSelected(videoIds: Iterable<string>, preset: EncodingPreset): void;
}

export const useEncodeConfigStore = create<EncodeConfigState>()((set, get) => ({
  configsByVideoId: {},
  setConfig(videoId, config) {
    set({ configsByVideoId: { ...get().configsByVideoId, [videoId]: config } });
  },
  applyPresetToSelected(videoIds, preset) {
    const next = { ...get().configsByVideoId };
    for (const id of videoIds) next[id] = structuredClone(preset);
    set({ configsByVideoId: next });
  },
}));
