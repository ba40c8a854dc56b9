import { afterEach, describe, expect, it, vi } from "vitest";
import { convertFileSrc } from "./assets";

describe("convertFileSrc", () => {
  // The shell percent-decodes everything after the host, so every character
  // that could end or restructure the URL must arrive encoded.
  it.each([
    ["/home/ana/clip.mp4", "asset://localhost/%2Fhome%2Fana%2Fclip.mp4"],
    ["/tmp/my clip (1).mov", "asset://localhost/%2Ftmp%2Fmy%20clip%20(1).mov"],
    ["/v/a#b?c=d&e.mp4", "asset://localhost/%2Fv%2Fa%23b%3Fc%3Dd%26e.mp4"],
    ["/v/100%.mp4", "asset://localhost/%2Fv%2F100%25.mp4"],
    ["/v/été/ß.mkv", "asset://localhost/%2Fv%2F%C3%A9t%C3%A9%2F%C3%9F.mkv"],
    ["/v/../etc/passwd", "asset://localhost/%2Fv%2F..%2Fetc%2Fpasswd"],
    ["", "asset://localhost/"],
  ])("%j", (path, url) => {
    expect(convertFileSrc(path)).toBe(url);
    expect(decodeURIComponent(url.slice("asset://localhost/".length))).toBe(path);
  });
});

describe("convertFileSrc inside the shell", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("addresses the shell's asset host, where the players can read the file", () => {
    vi.stubGlobal("window", { __REELMINT_ASSET_BASE__: "http://127.0.0.1:4242/0123abcd/" });
    expect(convertFileSrc("/v/a b#1.mp4")).toBe("http://127.0.0.1:4242/0123abcd/%2Fv%2Fa%20b%231.mp4");
  });
});
