import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, installPlainBrowser, jobTable, ok } from "../test/fakeShell";
import type { EncodingPreset } from "./types";

afterEach(() => vi.unstubAllGlobals());

const preset = { id: "p1", name: "Web" } as unknown as EncodingPreset;
const settings = { theme: "dark" };
const params = { outputPath: "/o" };

describe("command wrappers", () => {
  type Api = typeof import("./api");
  const cases: Array<[string, (api: Api) => Promise<unknown>, string, Record<string, unknown>]> = [
    ["addVideo", (a) => a.addVideo("/v/a.mp4"), "add_video", { path: "/v/a.mp4" }],
    ["removeVideo", (a) => a.removeVideo("v1"), "remove_video", { id: "v1" }],
    ["listVideos", (a) => a.listVideos(), "list_videos", {}],
    [
      "setVideoTrim",
      (a) => a.setVideoTrim("v1", { startSeconds: 1, endSeconds: 2 }),
      "set_video_trim",
      { id: "v1", trim: { startSeconds: 1, endSeconds: 2 } },
    ],
    ["setVideoTrim clears", (a) => a.setVideoTrim("v1", null), "set_video_trim", { id: "v1", trim: null }],
    ["setVideoSkipPreview", (a) => a.setVideoSkipPreview("v1", true), "set_video_skip_preview", { id: "v1", skipPreview: true }],
    ["listPresets", (a) => a.listPresets(), "list_presets", {}],
    ["savePreset", (a) => a.savePreset(preset), "save_preset", { preset }],
    ["deletePreset", (a) => a.deletePreset("p1"), "delete_preset", { id: "p1" }],
    ["createJob", (a) => a.createJob("v1", preset, "/o.mp4"), "create_job", { videoId: "v1", preset, outputPath: "/o.mp4" }],
    ["resolveOutputPath", (a) => a.resolveOutputPath("/o.mp4"), "resolve_output_path", { path: "/o.mp4" }],
    ["getJob", (a) => a.getJob("j1"), "get_job", { id: "j1" }],
    ["cancelJob", (a) => a.cancelJob("j1"), "cancel_job", { id: "j1" }],
    ["requeueJob", (a) => a.requeueJob("j1"), "requeue_job", { id: "j1" }],
    ["deleteJob", (a) => a.deleteJob("j1"), "delete_job", { id: "j1" }],
    ["generatePreview", (a) => a.generatePreview("v1", preset, 12.5), "generate_preview", { videoId: "v1", preset, startSeconds: 12.5 }],
    ["generatePreview without start", (a) => a.generatePreview("v1", preset), "generate_preview", { videoId: "v1", preset }],
    ["approvePreview", (a) => a.approvePreview("j1"), "approve_preview", { jobId: "j1" }],
    ["quickSizeEstimate", (a) => a.quickSizeEstimate("v1", preset), "quick_size_estimate", { videoId: "v1", preset }],
    ["getSettings", (a) => a.getSettings(), "get_settings", {}],
    ["updateSettings", (a) => a.updateSettings(settings as never), "update_settings", { settings }],
    ["scanLibraryFolder", (a) => a.scanLibraryFolder("/lib"), "scan_library_folder", { folder: "/lib" }],
    ["extractAudio", (a) => a.extractAudio("v1", params as never), "extract_audio", { videoId: "v1", params }],
    ["makeGif", (a) => a.makeGif("v1", params as never), "make_gif", { videoId: "v1", params }],
    ["gifSizeEstimate", (a) => a.gifSizeEstimate("v1", params as never), "gif_size_estimate", { videoId: "v1", params }],
    ["changeSpeed", (a) => a.changeSpeed("v1", params as never), "change_speed", { videoId: "v1", params }],
    ["detectHwAccel", (a) => a.detectHwAccel(), "detect_hw_accel_cmd", {}],
    ["refreshHwAccel", (a) => a.refreshHwAccel(), "refresh_hw_accel_cmd", {}],
    ["openInDefaultApp", (a) => a.openInDefaultApp("/o.mp4"), "open_in_default_app", { path: "/o.mp4" }],
    ["revealInExplorer", (a) => a.revealInExplorer("/o.mp4"), "reveal_in_explorer", { path: "/o.mp4" }],
    ["deleteOutputFile", (a) => a.deleteOutputFile("/o.mp4"), "delete_output_file", { path: "/o.mp4" }],
  ];

  it.each(cases)("%s", async (_name, call, cmd, args) => {
    const shell = await installFakeShell();
    shell.respond(() => ok("result"));
    const api = await import("./api");
    await expect(call(api)).resolves.toBe("result");
    expect(shell.calls).toEqual([{ cmd, args }]);
  });
});

describe("listJobs", () => {
  it("asks for the table and answers the jobs it holds", async () => {
    const shell = await installFakeShell();
    const jobs = [
      { id: "j2", presetSnapshot: preset, status: "queued" },
      { id: "j1", presetSnapshot: preset, status: "completed" },
    ];
    shell.respond(() => ok(jobTable(jobs)));
    const { listJobs } = await import("./api");
    await expect(listJobs()).resolves.toEqual(jobs);
    expect(shell.calls).toEqual([{ cmd: "list_jobs", args: { table: true } }]);
  });
});

describe("invokeCommand failures", () => {
  it.each([
    [
      "a body failure keeps its code",
      JSON.stringify({ error: { code: "notFound", message: "video not found" } }),
      { code: "notFound", message: "video not found" },
    ],
    ["a shell refusal becomes unknown", JSON.stringify({ reject: "missing argument: id" }), { code: "unknown", message: "missing argument: id" }],
    ["a malformed reply becomes unknown", "oops", { code: "unknown", message: "malformed reply from the shell: oops" }],
  ])("%s", async (_name, reply, error) => {
    const shell = await installFakeShell();
    shell.respond(() => reply);
    const { invokeCommand } = await import("./api");
    await expect(invokeCommand("list_jobs")).rejects.toEqual(error);
  });

  it("outside the shell rejects with code unknown", async () => {
    await installPlainBrowser();
    const { listJobs } = await import("./api");
    await expect(listJobs()).rejects.toMatchObject({ code: "unknown" });
  });
});

describe("onBackendEvent", () => {
  it("hands over only the payload, until unsubscribed", async () => {
    const shell = await installFakeShell();
    const { onBackendEvent } = await import("./api");
    const seen: unknown[] = [];
    const unsubscribe = await onBackendEvent("job-status-change", (p) => seen.push(p));
    shell.emit("job-status-change", { jobId: "j1", newStatus: "running" });
    unsubscribe();
    shell.emit("job-status-change", { jobId: "j1", newStatus: "completed" });
    expect(seen).toEqual([{ jobId: "j1", newStatus: "running" }]);
  });
});
