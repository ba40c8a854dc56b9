/** The asset-protocol URL under which the shell serves a local file to image and video elements. */
export function convertFileSrc(path: string): string {
  return "asset://localhost/" + encodeURIComponent(path);
}
