import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, installPlainBrowser, ok, type Call } from "../test/fakeShell";
import type { DownloadEvent } from "../shell/updater";
import type { InstallProgress } from "./updater";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const release = { version: "0.2.0", currentVersion: "0.1.1", date: "2025-01-02T00:00:00Z", body: "Notes" };

describe("progressReporter", () => {
  it.each<[string, DownloadEvent[], InstallProgress[]]>([
    [
      "with a total",
      [
        { event: "Started", data: { contentLength: 100 } },
        { event: "Progress", data: { chunkLength: 30 } },
        { event: "Progress", data: { chunkLength: 70 } },
        { event: "Finished" },
      ],
      [
        { downloaded: 0, contentLength: 100 },
        { downloaded: 30, contentLength: 100 },
        { downloaded: 100, contentLength: 100 },
        { downloaded: 100, contentLength: 100 },
      ],
    ],
    [
      "without a total",
      [{ event: "Started", data: { contentLength: null } }, { event: "Progress", data: { chunkLength: 5 } }, { event: "Finished" }],
      [
        { downloaded: 0, contentLength: null },
        { downloaded: 5, contentLength: null },
        { downloaded: 5, contentLength: null },
      ],
    ],
  ])("%s", async (_name, events, expected) => {
    const { progressReporter } = await import("./updater");
    const seen: InstallProgress[] = [];
    const report = progressReporter((p) => seen.push(p));
    events.forEach(report);
    expect(seen).toEqual(expected);
  });
});

describe("checkForUpdate", () => {
  it("outside the shell answers none without asking", async () => {
    await installPlainBrowser();
    const { checkForUpdate } = await import("./updater");
    await expect(checkForUpdate()).resolves.toEqual({ version: "", available: false });
  });

  it.each([
    ["a newer release", () => ok(release), { version: "0.2.0", date: release.date, body: "Notes", available: true }],
    ["a release without date or notes", () => ok({ ...release, date: null, body: null }), { version: "0.2.0", available: true }],
    ["no newer release", () => ok(null), { version: "", available: false }],
  ])("with %s", async (_name, responder, expected) => {
    const shell = await installFakeShell();
    shell.respond(responder);
    const { checkForUpdate } = await import("./updater");
    await expect(checkForUpdate()).resolves.toEqual(expected);
    expect(shell.calls).toEqual([{ cmd: "shell|updater_check", args: {} }]);
  });

  it.each([
    [
      "a refused signature",
      () => JSON.stringify({ error: { code: "unknown", message: "bad signature" } }),
      { code: "unknown", message: "bad signature" },
    ],
    [
      "a shell refusal text",
      () => JSON.stringify({ reject: "could not reach the update feed" }),
      { code: "unknown", message: "could not reach the update feed" },
    ],
  ])("rejects on %s, never answering none, with a console warning", async (_name, responder, failure) => {
    const shell = await installFakeShell();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    shell.respond(responder);
    const { checkForUpdate, failureReason } = await import("./updater");
    const outcome = await checkForUpdate().then(
      (info) => ({ info }),
      (e: unknown) => ({ e }),
    );
    expect(outcome).toEqual({ e: failure });
    expect(failureReason((outcome as { e: unknown }).e)).toBe(failure.message);
    expect(warn.mock.calls[0]?.[0]).toBe("[updater] check failed:");
  });
});

describe("installUpdate", () => {
  it("downloads with progress, then relaunches", async () => {
    const shell = await installFakeShell();
    shell.respond((call: Call) => {
      if (call.cmd === "shell|updater_check") return ok(release);
      if (call.cmd === "shell|updater_download_and_install") {
        shell.emit("updater-progress", { event: "Started", data: { contentLength: 10 } });
        shell.emit("updater-progress", { event: "Progress", data: { chunkLength: 4 } });
        shell.emit("updater-progress", { event: "Progress", data: { chunkLength: 6 } });
        shell.emit("updater-progress", { event: "Finished" });
      }
      return ok(null);
    });
    const { installUpdate } = await import("./updater");
    const seen: InstallProgress[] = [];
    await installUpdate((p) => seen.push(p));
    expect(shell.calls.map((c) => c.cmd)).toEqual(["shell|updater_check", "shell|updater_download_and_install", "shell|relaunch"]);
    expect(seen.map((p) => p.downloaded)).toEqual([0, 4, 10, 10]);
    // The progress listener is gone once the install call has returned.
    shell.emit("updater-progress", { event: "Progress", data: { chunkLength: 1 } });
    expect(seen).toHaveLength(4);
  });

  it.each([
    ["nothing newer", () => ok(null), "No update available."],
    [
      "a failed install",
      (call: Call) =>
        call.cmd === "shell|updater_check" ? ok(release) : JSON.stringify({ error: { code: "unknown", message: "signature mismatch" } }),
      { code: "unknown", message: "signature mismatch" },
    ],
  ])("fails on %s without relaunching", async (_name, responder, failure) => {
    const shell = await installFakeShell();
    shell.respond(responder);
    const { installUpdate } = await import("./updater");
    const pending = installUpdate(() => {});
    if (typeof failure === "string") await expect(pending).rejects.toThrow(failure);
    else await expect(pending).rejects.toEqual(failure);
    expect(shell.calls.map((c) => c.cmd)).not.toContain("shell|relaunch");
  });

  it("outside the shell fails with a clear message", async () => {
    await installPlainBrowser();
    const { installUpdate } = await import("./updater");
    await expect(installUpdate(() => {})).rejects.toThrow(/only inside the Reelmint desktop application/);
  });
});
