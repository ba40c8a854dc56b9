import { useEffect, useRef } from "react";
import { isTypingTarget, shortcutFor, type ShortcutAction } from "./frameRules";

export type ShortcutHandlers = Record<ShortcutAction, () => void>;

// A modal dialog on screen (the kit's dialogs carry these roles while open) has the user's attention: a shortcut
// then opens nothing over it, so there is never more than one modal at a time. The press is still taken: left to
// the web view, Ctrl+/ selects the whole page behind the dialog.
function modalOpen(): boolean {
  return document.querySelector('[role="dialog"][data-state="open"], [role="alertdialog"][data-state="open"]') !== null;
}

/**
 * The frame's Ctrl shortcuts, anywhere in the window, except while the user types into a field or a modal dialog
 * is open.
 */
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
      if (!modalOpen()) latest.current[action]();
    }
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}
