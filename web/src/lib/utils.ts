import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

/** Joins class names; of two conflicting utilities the later one wins. */
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}

/**
 * Shortens a file name to `max` characters by cutting its middle, keeping the
 * extension (with its dot) so the file type stays readable.
 */
export function truncateMiddle(name: string, max = 40): string {
  if (name.length <= max) return name;
  const dot = name.lastIndexOf(".");
  if (dot !== -1 && dot !== name.length - 1) {
    const extension = name.slice(dot);
    return `${name.slice(0, Math.max(0, max - extension.length - 1))}…${extension}`;
  }
  return `${name.slice(0, Math.max(0, max - 1))}…`;
}
