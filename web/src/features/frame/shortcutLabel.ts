/** How a shortcut is written in labels and tooltips on this desktop: "Ctrl+Y". */
export function shortcutLabel(key: string): string {
  return `Ctrl+${key}`;
}
