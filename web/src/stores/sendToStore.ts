import { create } from "zustand";
import type { FitMode } from "../lib/types";

export type EditorMode = "send-to" | "manual";

// The send-to choices per video, kept while the page is open: not cleared when a video is removed or after a
// run, so the same picks can be sent again.
interface SendToState {
  /** Video id → picked destination ids in the order they were picked. */
  selectedByVideo: Record<string, string[]>;
  /** Video id → destination id → fit; missing means letterbox. */
  fitByVideoAndDest: Record<string, Record<string, FitMode>>;
  /** Video id → editor mode; missing means "send-to". */
  modeByVideo: Record<string, EditorMode>;
  toggleDestination(videoId: string, destinationId: string): void;
  setFit(videoId: string, destinationId: string, fit: FitMode): void;
  setMode(videoId: string, mode: EditorMode): void;
}

export const useSendToStore = create<SendToState>()((set) => ({
  selectedByVideo: {},
  fitByVideoAndDest: {},
  modeByVideo: {},
  toggleDestination(videoId, destinationId) {
    set((s) => {
      const current = s.selectedByVideo[videoId] ?? [];
      const next = current.includes(destinationId) ? current.filter((id) => id !== destinationId) : [...current, destinationId];
      return { selectedByVideo: { ...s.selectedByVideo, [videoId]: next } };
    });
  },
  setFit(videoId, destinationId, fit) {
    set((s) => ({
      fitByVideoAndDest: { ...s.fitByVideoAndDest, [videoId]: { ...s.fitByVideoAndDest[videoId], [destinationId]: fit } },
    }));
  },
  setMode(videoId, mode) {
    set((s) => ({ modeByVideo: { ...s.modeByVideo, [videoId]: mode } }));
  },
}));

const NO_PICKS: string[] = [];
const NO_FITS: Record<string, FitMode> = {};
export const picksOf = (s: SendToState, videoId: string): string[] => s.selectedByVideo[videoId] ?? NO_PICKS;
export const fitsOf = (s: SendToState, videoId: string): Record<string, FitMode> => s.fitByVideoAndDest[videoId] ?? NO_FITS;
