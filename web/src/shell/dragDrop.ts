import { listen, type UnlistenFn } from "./ipc";

export type DragDropEvent = { type: "enter"; paths: string[] } | { type: "leave" } | { type: "drop"; paths: string[] };

function pathsOf(payload: unknown): string[] {
  if (typeof payload !== "object" || payload === null) return [];
  const paths = (payload as { paths?: unknown }).paths;
  return Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string") : [];
}

/** Follows files dragged over and dropped onto the window; resolves to one function that stops all three. */
export async function onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
  const unlisteners = await Promise.all([
    listen<unknown>("drag-enter", (e) => handler({ type: "enter", paths: pathsOf(e.payload) })),
    listen<unknown>("drag-leave", () => handler({ type: "leave" })),
    listen<unknown>("drag-drop", (e) => handler({ type: "drop", paths: pathsOf(e.payload) })),
  ]);
  return () => {
    for (const unlisten of unlisteners) unlisten();
  };
}
