import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, ok } from "../test/fakeShell";

afterEach(() => vi.unstubAllGlobals());

describe("open", () => {
  it.each([
    [{}, { multiple: false, directory: false }],
    [
      { directory: true, title: "Pick" },
      { multiple: false, directory: true, title: "Pick" },
    ],
    [
      { multiple: true, filters: [{ name: "Video", extensions: ["mp4", "mov"] }] },
      { multiple: true, directory: false, filters: [{ name: "Video", extensions: ["mp4", "mov"] }] },
    ],
  ])("sends %j as %j", async (options, args) => {
    const shell = await installFakeShell();
    shell.respond(() => ok(null));
    const { open } = await import("./dialog");
    await expect(open(options)).resolves.toBeNull();
    expect(shell.calls).toEqual([{ cmd: "shell|dialog_open", args }]);
  });

  it("resolves to the chosen paths", async () => {
    const shell = await installFakeShell();
    const { open } = await import("./dialog");
    shell.respond(() => ok(["/a.mp4", "/b.mp4"]));
    await expect(open({ multiple: true })).resolves.toEqual(["/a.mp4", "/b.mp4"]);
    shell.respond(() => ok("/videos"));
    await expect(open({ directory: true })).resolves.toBe("/videos");
  });
});
