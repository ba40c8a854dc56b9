import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

/** Joins class names; of two conflicting utilities the later one wins. */
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}

/**
 * Shortens a file name to `max` characters by cutting its middle, keeping the
 * extension (with its dot) so the file type stays readable. Characters are counted
 * and cut whole, so a cut never splits one written with two code units.
 */
export function truncateMiddle(name: string, max = 40): string {
  const chars = Array.from(name);
  if (chars.length <= max) return name;
  const dot = chars.lastIndexOf(".");
  if (dot !== -1 && dot !== chars.length - 1) {
    const extension = chars.slice(dot).join("");
    return `${chars.slice(0, Math.max(0, max - (chars.length - dot) - 1)).join("")}…${extension}`;
  }
  return `${chars.slice(0, Math.max(0, max - 1)).join("")}…`;
}
