// Where output files go. The page composes every output path; the back end makes
// a conversion's path unique and creates missing folders.
import type { EncodingPreset, Video } from "./types";

export type Separator = "/" | "\\";

/** The name without its last extension; hidden files and names without a dot stay whole. */
export function fileStem(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

/** The separator a path uses: whichever of "/" and "\" comes last; the fallback when it has neither. */
export function pathSeparator(path: string, fallback: Separator = "/"): Separator {
  const slash = path.lastIndexOf("/");
  const backslash = path.lastIndexOf("\\");
  if (slash === -1 && backslash === -1) return fallback === "\\" ? "\\" : "/";
  return backslash > slash ? "\\" : "/";
}

/** The folder part of a path; null when it has no separator, "/" for a file in the root. */
export function parentDir(path: string): string | null {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  if (cut === -1) return null;
  if (cut === 0 && path.startsWith("/")) return "/";
  return path.slice(0, cut);
}

/** Joins without doubling a separator; the folder's own separator wins over the fallback. */
export function joinPath(folder: string, name: string, fallback: Separator = "/"): string {
  if (folder.endsWith("/") || folder.endsWith("\\")) return folder + name;
  return folder + pathSeparator(folder, fallback) + name;
}

export function outputFileName(video: Pick<Video, "filename">, suffix: string, extension: string): string {
  return `${fileStem(video.filename)}${suffix}.${extension}`;
}

/** The default output folder when set, else a "converted" folder beside the source. */
export function resolveOutputPath(video: Pick<Video, "sourcePath">, fileName: string, defaultOutputFolder: string | null | undefined): string {
  const separator = pathSeparator(video.sourcePath, "/");
  if (typeof defaultOutputFolder === "string" && defaultOutputFolder !== "") {
    return joinPath(defaultOutputFolder, fileName, separator);
  }
  const folder = parentDir(video.sourcePath);
  const base = folder !== null && folder !== "" ? joinPath(folder, "converted", separator) : "converted";
  return joinPath(base, fileName, separator);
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

const separatorOf = (path: string): Separator => (path.includes("\\") ? "\\" : "/");

export function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf(separatorOf(path)) + 1);
}

export function folderOf(path: string): string {
  const cut = path.lastIndexOf(separatorOf(path));
  return cut === -1 ? "" : path.slice(0, cut);
}
