import { useEffect, useRef } from "react";
import { isTypingTarget, shortcutFor, type ShortcutAction } from "./frameRules";

export type ShortcutHandlers = Record<ShortcutAction, () => void>;

/** The frame's Ctrl shortcuts, anywhere in the window, except while the user types into a field. */
export function useShortcuts(handlers: ShortcutHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;

  useEffect(() => {
    function onKeyDown(event: KeyboardEvent) {
      const action = shortcutFor(event);
      if (action === null) return;
      const focused = document.activeElement as HTMLElement | null;
      if (isTypingTarget(focused) || isTypingTarget(event.target as HTMLElement | null)) return;
      event.preventDefault();
      event.stopPropagation();
      latest.current[action]();
    }
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}
