declare global {
  interface Window {
    /** Where the desktop shell's asset host serves local files: "http://127.0.0.1:<port>/<token>/". */
    __REELMINT_ASSET_BASE__?: string;
  }
}

const ASSET_SCHEME_BASE = "asset://localhost/";

/**
 * The address under which the shell serves a local file to image and video elements: its asset host when the
 * shell named one (WebKitGTK's players play HTTP addresses only), else the asset scheme.
 */
export function convertFileSrc(path: string): string {
  const base = typeof window === "undefined" ? undefined : window.__REELMINT_ASSET_BASE__;
  return (typeof base === "string" && base !== "" ? base : ASSET_SCHEME_BASE) + encodeURIComponent(path);
}
