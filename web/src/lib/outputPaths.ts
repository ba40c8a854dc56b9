// Where output files go. The page composes every output path; the back end makes
// a conversion's path unique and creates missing folders.
//
// Paths are this system's: "/" alone separates folders, and "\" is a character a
// name may hold like any other. Every helper that takes a path apart goes through
// the one rule here.
import type { EncodingPreset, Video } from "./types";

const SEPARATOR = "/";

/** The name without its last extension; hidden files and names without a dot stay whole. */
export function fileStem(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

/** The folder part of a path; null when it has no separator, "/" for a file in the root. */
export function parentDir(path: string): string | null {
  const cut = path.lastIndexOf(SEPARATOR);
  if (cut === -1) return null;
  if (cut === 0) return SEPARATOR;
  return path.slice(0, cut);
}

/** Joins without doubling a separator. */
export function joinPath(folder: string, name: string): string {
  return folder.endsWith(SEPARATOR) ? folder + name : folder + SEPARATOR + name;
}

/** The longest file name, in bytes of UTF-8, that file systems take. */
export const MAX_FILE_NAME_BYTES = 255;
/** Kept free in every name for the number the back end adds when the name is taken ("_2" up to "_999"). */
export const NUMBER_ROOM_BYTES = 4;

function utf8Bytes(codePoint: number): number {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  return codePoint < 0x10000 ? 3 : 4; // a lone surrogate is written as U+FFFD, 3 bytes
}

function utf8Length(text: string): number {
  let n = 0;
  for (const c of text) n += utf8Bytes(c.codePointAt(0) ?? 0);
  return n;
}

/**
 * The stem, cut at a character boundary when needed, so that stem and tail take at
 * most `limit` bytes of UTF-8 together.
 */
export function fitStem(stem: string, tail: string, limit = MAX_FILE_NAME_BYTES - NUMBER_ROOM_BYTES): string {
  const room = limit - utf8Length(tail);
  if (utf8Length(stem) <= room) return stem;
  let used = 0;
  let kept = "";
  for (const c of stem) {
    used += utf8Bytes(c.codePointAt(0) ?? 0);
    if (used > room) break;
    kept += c;
  }
  return kept;
}

/** The stem shortened where needed so the name, and the back end's "_999" after it, fit a file system. */
export function outputFileName(video: Pick<Video, "filename">, suffix: string, extension: string): string {
  const tail = `${suffix}.${extension}`;
  return `${fitStem(fileStem(video.filename), tail)}${tail}`;
}

/** The default output folder when set, else a "converted" folder beside the source. */
export function resolveOutputPath(video: Pick<Video, "sourcePath">, fileName: string, defaultOutputFolder: string | null | undefined): string {
  if (typeof defaultOutputFolder === "string" && defaultOutputFolder !== "") return joinPath(defaultOutputFolder, fileName);
  const folder = parentDir(video.sourcePath);
  const base = folder !== null && folder !== "" ? joinPath(folder, "converted") : "converted";
  return joinPath(base, fileName);
}

export function buildOutputPath(
  video: Pick<Video, "sourcePath" | "filename">,
  suffix: string,
  extension: string,
  defaultOutputFolder: string | null | undefined,
): string {
  return resolveOutputPath(video, outputFileName(video, suffix, extension), defaultOutputFolder);
}

/** The output of a manual conversion. */
export function convertedOutputPath(
  video: Pick<Video, "sourcePath" | "filename">,
  config: Pick<EncodingPreset, "container">,
  defaultOutputFolder: string | null | undefined,
): string {
  return buildOutputPath(video, "_converted", config.container, defaultOutputFolder);
}

/** The last component of a path (the whole text when it has no separator). */
export function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf(SEPARATOR) + 1);
}

/** What stands before the last separator; the empty text when there is none. */
export function folderOf(path: string): string {
  const cut = path.lastIndexOf(SEPARATOR);
  return cut === -1 ? "" : path.slice(0, cut);
}
