import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, installPlainBrowser, ok } from "../test/fakeShell";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function bridge() {
  return import("./ipc");
}

describe("unwrapReply", () => {
  const cases: Array<{ name: string; reply: unknown; resolves?: unknown; rejects?: unknown }> = [
    { name: "result object", reply: '{"ok":{"id":"a","n":1}}', resolves: { id: "a", n: 1 } },
    { name: "null result (cancelled dialog)", reply: '{"ok":null}', resolves: null },
    { name: "false result", reply: '{"ok":false}', resolves: false },
    { name: "list result", reply: '{"ok":["/a","/b"]}', resolves: ["/a", "/b"] },
    {
      name: "body failure is passed on as the same object",
      reply: '{"error":{"code":"notFound","message":"video not found: x"}}',
      rejects: { code: "notFound", message: "video not found: x" },
    },
    { name: "refusal is plain text", reply: '{"reject":"unknown command: nope"}', rejects: "unknown command: nope" },
    { name: "not JSON", reply: "<html>", rejects: "malformed reply from the shell: <html>" },
    { name: "no known key", reply: '{"result":1}', rejects: 'malformed reply from the shell: {"result":1}' },
    { name: "JSON but not an object", reply: "[1]", rejects: "malformed reply from the shell: [1]" },
    { name: "JSON null", reply: "null", rejects: "malformed reply from the shell: null" },
    { name: "not text at all", reply: undefined, rejects: "malformed reply from the shell: expected text, got undefined" },
  ];

  it.each(cases)("$name", async ({ reply, resolves, rejects }) => {
    await installPlainBrowser();
    const { unwrapReply } = await bridge();
    if (rejects === undefined) {
      expect(unwrapReply(reply)).toEqual(resolves);
    } else {
      let thrown: unknown = "nothing thrown";
      try {
        unwrapReply(reply);
      } catch (e) {
        thrown = e;
      }
      expect(thrown).toEqual(rejects);
    }
  });
});

describe("invoke", () => {
  it("posts one JSON message with the command and its arguments", async () => {
    const shell = await installFakeShell();
    shell.respond(() => ok({ id: "v1" }));
    const { invoke } = await bridge();
    await expect(invoke("add_video", { path: "/tmp/a b.mp4" })).resolves.toEqual({ id: "v1" });
    await expect(invoke("list_videos")).resolves.toEqual({ id: "v1" });
    expect(shell.posted[0]).toBe('{"cmd":"add_video","args":{"path":"/tmp/a b.mp4"}}');
    expect(shell.calls[1]).toEqual({ cmd: "list_videos", args: {} });
  });

  it("rejects with the body's error object and with the shell's refusal text", async () => {
    const shell = await installFakeShell();
    const { invoke } = await bridge();
    const error = { code: "validation", message: "bad crf" };
    shell.respond(() => JSON.stringify({ error }));
    await expect(invoke("save_preset", {})).rejects.toEqual(error);
    shell.respond(() => JSON.stringify({ reject: "calls are accepted only from the page" }));
    await expect(invoke("save_preset", {})).rejects.toBe("calls are accepted only from the page");
  });

  it("turns a failing handler into text", async () => {
    const shell = await installFakeShell();
    const { invoke } = await bridge();
    shell.respond(() => Promise.reject(new Error("handler gone")));
    await expect(invoke("list_jobs")).rejects.toBe("handler gone");
  });

  it("rejects outside the shell without throwing synchronously", async () => {
    await installPlainBrowser();
    const { invoke, isInsideShell } = await bridge();
    expect(isInsideShell()).toBe(false);
    const pending = invoke("list_jobs");
    await expect(pending).rejects.toMatch(/not available/);
  });
});

describe("events", () => {
  it("delivers each event to every listener of that name, as {event, payload}", async () => {
    const shell = await installFakeShell();
    const { listen } = await bridge();
    const seen: unknown[] = [];
    await listen("job-progress", (e) => seen.push(["a", e]));
    await listen("job-progress", (e) => seen.push(["b", e]));
    await listen("job-failed", (e) => seen.push(["c", e]));
    shell.emit("job-progress", { jobId: "j1", progress: { percent: 50 } });
    const expected = { event: "job-progress", payload: { jobId: "j1", progress: { percent: 50 } } };
    expect(seen).toEqual([
      ["a", expected],
      ["b", expected],
    ]);
  });

  it("stops delivering after unlisten; unlisten twice is harmless and touches no one else", async () => {
    const shell = await installFakeShell();
    const { listen } = await bridge();
    const seen: string[] = [];
    const handler = () => seen.push("same");
    const first = await listen("drag-leave", handler);
    await listen("drag-leave", handler);
    first();
    first();
    shell.emit("drag-leave", null);
    expect(seen).toEqual(["same"]);
  });

  it("keeps delivering when a listener throws or unlistens another mid-delivery", async () => {
    const shell = await installFakeShell();
    const { listen } = await bridge();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: string[] = [];
    let unlistenThird: () => void = () => {};
    await listen("job-completed", () => {
      seen.push("first");
      throw new Error("boom");
    });
    await listen("job-completed", () => {
      seen.push("second");
      unlistenThird();
    });
    unlistenThird = await listen("job-completed", () => seen.push("third"));
    const unlistenSelf = await listen("job-completed", () => {
      seen.push("fourth");
      unlistenSelf();
    });
    shell.emit("job-completed", { outputPath: "/out.mp4" });
    shell.emit("job-completed", { outputPath: "/out2.mp4" });
    expect(seen).toEqual(["first", "second", "fourth", "first", "second"]);
    expect(error).toHaveBeenCalledTimes(2);
  });

  it("drops an event whose payload is not JSON", async () => {
    await installFakeShell();
    const { listen } = await bridge();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const handler = vi.fn();
    await listen("job-failed", handler);
    window.__REELMINT_IPC__?.emit("job-failed", "{not json");
    expect(handler).not.toHaveBeenCalled();
    expect(error).toHaveBeenCalledOnce();
  });
});
