import { useEffect } from "react";
import type { Theme } from "../../lib/types";
import { isDarkTheme } from "./frameRules";

const DARK_QUERY = "(prefers-color-scheme: dark)";

/** Keeps the root element's "dark" class in step with the theme setting and, for "system", the desktop. */
export function useTheme(theme: Theme): void {
  useEffect(() => {
    const query = typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null;
    const apply = () => document.documentElement.classList.toggle("dark", isDarkTheme(theme, query?.matches ?? false));
    apply();
    if (theme !== "system" || query === null) return;
    query.addEventListener("change", apply);
    return () => query.removeEventListener("change", apply);
  }, [theme]);
}
