// A stand-in for the desktop shell's script message handler, which exists only
// inside the WebKitGTK window. It answers each call with envelope text, the way
// the shell does, and can push events through the page's event sink.
import { vi } from "vitest";

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export type Responder = (call: Call) => unknown;

export interface FakeShell {
  calls: Call[];
  /** Raw texts posted to the handler, before any parsing. */
  posted: string[];
  respond(responder: Responder): void;
  emit(name: string, payload: unknown): void;
}

/** Installs a fresh `window` with the fake handler and loads the bridge anew. */
export async function installFakeShell(): Promise<FakeShell> {
  vi.resetModules();
  let responder: Responder = () => JSON.stringify({ ok: null });
  const calls: Call[] = [];
  const posted: string[] = [];
  const fakeWindow: Record<string, unknown> = {
    webkit: {
      messageHandlers: {
        ipc: {
          async postMessage(message: string): Promise<unknown> {
            posted.push(message);
            const call = JSON.parse(message) as Call;
            calls.push(call);
            return responder(call);
          },
        },
      },
    },
  };
  vi.stubGlobal("window", fakeWindow);
  await import("../shell/ipc");
  return {
    calls,
    posted,
    respond(next) {
      responder = next;
    },
    emit(name, payload) {
      (fakeWindow.__REELMINT_IPC__ as { emit(n: string, p: string): void }).emit(name, JSON.stringify(payload));
    },
  };
}

/** A page loaded in a plain browser: `window` exists, the shell's handler does not. */
export async function installPlainBrowser(): Promise<void> {
  vi.resetModules();
  vi.stubGlobal("window", {});
  await import("../shell/ipc");
}

export const ok = (result: unknown) => JSON.stringify({ ok: result });

/** Jobs as list_jobs answers the page: one table, each distinct preset snapshot once (see lib/jobTable). */
export function jobTable(jobs: readonly Record<string, unknown>[]) {
  const columns = [...new Set(jobs.flatMap((job) => Object.keys(job)))];
  const presets: unknown[] = [];
  const texts: string[] = [];
  const rows = jobs.map((job) =>
    columns.map((column) => {
      if (column !== "presetSnapshot") return job[column];
      const text = JSON.stringify(job[column]);
      if (!texts.includes(text)) {
        texts.push(text);
        presets.push(job[column]);
      }
      return texts.indexOf(text);
    }),
  );
  return { columns, rows, presets };
}
