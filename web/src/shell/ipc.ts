// The page's half of the bridge to the desktop shell. Only this folder knows the
// wire format; everything else goes through invoke/listen and the helpers.

export type UnlistenFn = () => void;

export interface ShellEvent<T> {
  event: string;
  payload: T;
}

export type EventCallback<T> = (event: ShellEvent<T>) => void;

interface IpcMessageHandler {
  postMessage(message: string): Promise<unknown>;
}

interface EventSink {
  emit(name: string, payloadJson: string): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { ipc?: IpcMessageHandler } };
    __REELMINT_IPC__?: EventSink;
  }
}

const NOT_IN_SHELL = "the desktop shell is not available (the page runs outside Reelmint)";

function ipcHandler(): IpcMessageHandler | undefined {
  if (typeof window === "undefined") return undefined;
  const handler = window.webkit?.messageHandlers?.ipc;
  return typeof handler?.postMessage === "function" ? handler : undefined;
}

/** True when the page is served by the desktop shell, false in a plain browser. */
export function isInsideShell(): boolean {
  return ipcHandler() !== undefined;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * Turns the shell's reply text into the command's result, or throws what the
 * caller must see: the body's error object as it came, or the shell's refusal
 * as plain text. A reply that fits no envelope is thrown as text too.
 */
export function unwrapReply(replyText: unknown): unknown {
  if (typeof replyText !== "string") {
    throw `malformed reply from the shell: expected text, got ${typeof replyText}`;
  }
  let envelope: unknown;
  try {
    envelope = JSON.parse(replyText);
  } catch {
    throw `malformed reply from the shell: ${replyText.slice(0, 200)}`;
  }
  if (isRecord(envelope)) {
    if ("ok" in envelope) return envelope.ok;
    if ("error" in envelope) throw envelope.error;
    if ("reject" in envelope) {
      const reason = envelope.reject;
      throw typeof reason === "string" ? reason : JSON.stringify(reason);
    }
  }
  throw `malformed reply from the shell: ${replyText.slice(0, 200)}`;
}

/**
 * Calls a back-end command or shell operation. Resolves with its result;
 * rejects with the `{code, message}` object of a failed command body, or with
 * plain text when the call never reached a body.
 */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = ipcHandler();
  if (handler === undefined) throw NOT_IN_SHELL;
  let replyText: unknown;
  try {
    replyText = await handler.postMessage(JSON.stringify({ cmd, args }));
  } catch (e) {
    throw e instanceof Error ? e.message : String(e);
  }
  return unwrapReply(replyText) as T;
}

const listeners = new Map<string, Map<number, EventCallback<unknown>>>();
let nextListenerId = 1;

function addListener(name: string, handler: EventCallback<unknown>): UnlistenFn {
  const id = nextListenerId++;
  let forName = listeners.get(name);
  if (forName === undefined) {
    forName = new Map();
    listeners.set(name, forName);
  }
  forName.set(id, handler);
  return () => {
    const current = listeners.get(name);
    if (current === undefined) return;
    current.delete(id);
    if (current.size === 0) listeners.delete(name);
  };
}

/**
 * Delivers one back-end event to the page's listeners. The shell calls this
 * with the payload as JSON text. A throwing handler must not starve the ones
 * registered after it, and a handler may unlisten (itself or others) while the
 * event is being delivered.
 */
export function emit(name: string, payloadJson: string): void {
  const forName = listeners.get(name);
  if (forName === undefined) return;
  let payload: unknown;
  try {
    payload = JSON.parse(payloadJson);
  } catch (e) {
    console.error(`[ipc] dropped event "${name}": payload is not JSON`, e);
    return;
  }
  for (const [id, handler] of [...forName]) {
    if (!forName.has(id)) continue;
    try {
      handler({ event: name, payload });
    } catch (e) {
      console.error(`[ipc] listener for "${name}" failed`, e);
    }
  }
}

/**
 * Subscribes to a back-end event. Resolves to the function that ends the
 * subscription; calling it more than once is harmless.
 */
export async function listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  return addListener(event, handler as EventCallback<unknown>);
}

if (typeof window !== "undefined") {
  window.__REELMINT_IPC__ = Object.freeze({ emit });
}
