// Under WebDriver (window tests and benchmarks only) the stores are reachable from
// test scripts, so a test can read what the page holds and a benchmark can time a
// store change. A page that is not driven by automation exposes nothing.
import { listJobs, listVideos } from "./lib/api";
import { jobsFromTable } from "./lib/jobTable";
import { useJobsStore } from "./stores/jobsStore";
import { useSettingsStore } from "./stores/settingsStore";
import { useToastStore } from "./stores/toastStore";
import { useVideosStore } from "./stores/videosStore";
import { useWorkspaceStore } from "./stores/workspaceStore";

declare global {
  interface Window {
    __reelmintStores?: Record<string, unknown>;
    __reelmintReads?: Record<string, unknown>;
  }
}

export function exposeStoresUnderAutomation(): void {
  if (typeof navigator === "undefined" || navigator.webdriver !== true) return;
  window.__reelmintStores = Object.freeze({
    videos: useVideosStore,
    jobs: useJobsStore,
    settings: useSettingsStore,
    toasts: useToastStore,
    workspace: useWorkspaceStore,
  });
  // The page's own reads of the lists, so a benchmark times what the page does rather than a copy of it.
  window.__reelmintReads = Object.freeze({ listVideos, listJobs, jobsFromTable });
}
