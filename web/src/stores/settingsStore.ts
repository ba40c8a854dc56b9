import { create } from "zustand";
import { getSettings, updateSettings } from "../lib/api";
import type { AppSettings } from "../lib/types";

export const defaultSettings: AppSettings = {
  defaultOutputFolder: null,
  parallelJobs: 1,
  theme: "system",
  hwAccelOverride: "auto",
  keepPreviewFiles: false,
  verboseFfmpegLog: false,
  forcedHwBackend: null,
  skipConvertConfirm: false,
  uiMode: "queue",
  libraryFolders: [],
};

interface SettingsState {
  settings: AppSettings;
  /** Reloads from the back end; never rejects, a failure keeps what the store has. */
  refresh(): Promise<void>;
  /**
   * Merges `partial` over the settings as they stand when this update's turn
   * comes, and saves the whole object. Updates run one after another in call
   * order, so two quick changes of different keys both survive.
   */
  update(partial: Partial<AppSettings>): Promise<AppSettings>;
}

// The one place that orders work on the page: every settings update waits for the one before it.
let settingsUpdateChain: Promise<unknown> = Promise.resolve();

export const useSettingsStore = create<SettingsState>()((set, get) => ({
  settings: defaultSettings,
  async refresh() {
    try {
      set({ settings: await getSettings() });
    } catch {
      // the previous settings stay in force
    }
  },
  update(partial) {
    const step = settingsUpdateChain.then(async () => {
      const merged: AppSettings = { ...get().settings, ...partial };
      const saved = await updateSettings(merged);
      set({ settings: saved });
      return saved;
    });
    settingsUpdateChain = step.catch(() => undefined);
    return step;
  },
}));
