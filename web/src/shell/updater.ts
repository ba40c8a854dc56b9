// Loaded on demand: the page needs the updater only when it checks for a release.
import { invoke, listen } from "./ipc";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface UpdateMetadata {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

export class Update implements UpdateMetadata {
  readonly version: string;
  readonly currentVersion: string;
  readonly date: string | null;
  readonly body: string | null;

  constructor(metadata: UpdateMetadata) {
    this.version = metadata.version;
    this.currentVersion = metadata.currentVersion;
    this.date = metadata.date;
    this.body = metadata.body;
  }

  /** Downloads, verifies and installs the release; progress arrives through onEvent. */
  async downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const unlisten = await listen<DownloadEvent>("updater-progress", (e) => onEvent?.(e.payload));
    try {
      await invoke<null>("shell|updater_download_and_install", {});
    } finally {
      unlisten();
    }
  }
}

function textOrNull(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

/** Asks the shell for a release newer than the running one; null when there is none. */
export async function check(): Promise<Update | null> {
  const found = await invoke<Record<string, unknown> | null>("shell|updater_check", {});
  if (found === null) return null;
  return new Update({
    version: String(found.version ?? ""),
    currentVersion: String(found.currentVersion ?? ""),
    date: textOrNull(found.date),
    body: textOrNull(found.body),
  });
}
