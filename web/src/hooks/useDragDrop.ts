import { useEffect, useRef } from "react";
import { onDragDropEvent, type DragDropEvent } from "../shell";

/** Follows files dragged over and dropped onto the window while the calling view is mounted. */
export function useDragDrop(handler: (event: DragDropEvent) => void): void {
  // The latest handler is called, so the subscription is made once per mount.
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let stopped = false;
    let stop: (() => void) | null = null;
    void onDragDropEvent((event) => latest.current(event)).then((unlisten) => {
      if (stopped) unlisten();
      else stop = unlisten;
    });
    return () => {
      stopped = true;
      stop?.();
    };
  }, []);
}
