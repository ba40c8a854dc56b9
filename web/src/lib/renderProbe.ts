// Counts renders of named views for the queue benchmark. Costs one property read
// unless a benchmark has put a counter table on the window.
declare global {
  interface Window {
    __reelmintRenders?: Record<string, number>;
  }
}

export function noteRender(view: string): void {
  const table = typeof window === "undefined" ? undefined : window.__reelmintRenders;
  if (table !== undefined) table[view] = (table[view] ?? 0) + 1;
}
