// A newer release once found, by the start-up check or by "Check for updates": it stays offered, whether or not
// the settings dialog is open, until it is installed or the user dismisses it.
import { create } from "zustand";
import type { UpdateInfo } from "../lib/updater";

interface UpdateState {
  /** The release on offer; null when none is. */
  offer: UpdateInfo | null;
  /** Takes a check's answer: a newer release is offered, "nothing newer" withdraws any offer. */
  checked(info: UpdateInfo): void;
  dismiss(): void;
}

export const useUpdateStore = create<UpdateState>()((set) => ({
  offer: null,
  checked(info) {
    set({ offer: info.available ? info : null });
  },
  dismiss() {
    set({ offer: null });
  },
}));
