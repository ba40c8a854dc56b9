import { create } from "zustand";
import type { ExtractAudioParams, MakeGifParams } from "../lib/types";

// What the user last chose in each smart-action dialog, and its last error: kept while the page is open, so a
// dialog opened again, also for another video, shows them as they were left.
export interface ToolChoices {
  audio: { format: ExtractAudioParams["format"]; bitrateKbps: number; channels: ExtractAudioParams["channels"]; error: string | null };
  gif: { width: number; fps: number; quality: MakeGifParams["quality"]; loopForever: boolean; error: string | null };
  speed: { multiplier: number; keepAudio: boolean; error: string | null };
}

interface ToolChoicesState extends ToolChoices {
  /** Merges `v` into one dialog's choices. */
  patch<K extends keyof ToolChoices>(k: K, v: Partial<ToolChoices[K]>): void;
}

export const useToolChoicesStore = create<ToolChoicesState>()((set) => ({
  audio: { format: "mp3", bitrateKbps: 192, channels: "source", error: null },
  gif: { width: 480, fps: 12, quality: "standard", loopForever: true, error: null },
  speed: { multiplier: 2, keepAudio: true, error: null },
  patch: (k, v) => set((s) => ({ [k]: { ...s[k], ...v } }) as Partial<ToolChoices>),
}));
