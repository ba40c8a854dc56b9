// The stores against the page side of the bridge, with a stand-in for the desktop
// shell's message handler (the real shell is exercised by the window tests).
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, jobTable, ok, type Call } from "../test/fakeShell";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const settings = {
  defaultOutputFolder: null,
  parallelJobs: 1,
  theme: "system",
  hwAccelOverride: "auto",
  keepPreviewFiles: false,
  verboseFfmpegLog: false,
  forcedHwBackend: null,
  skipConvertConfirm: false,
  uiMode: "queue",
  libraryFolders: [] as string[],
};

type WorkspaceModule = typeof import("./workspaceStore");

const fail = (message: string) => JSON.stringify({ error: { code: "io", message } });

async function setup(respond: (call: Call) => unknown | Promise<unknown>) {
  const shell = await installFakeShell();
  shell.respond(respond);
  return shell;
}

describe("settingsStore.update", () => {
  it("runs updates in call order, each merged over the result of the one before", async () => {
    let stored = { ...settings };
    const release: Array<() => void> = [];
    const shell = await setup(async (call) => {
      if (call.cmd !== "update_settings") return ok(null);
      // hold the first answer back so a racing second update would read stale settings
      if (release.length === 0) await new Promise<void>((r) => release.push(r));
      stored = call.args.settings as typeof stored;
      return ok(stored);
    });
    const { useSettingsStore } = await import("./settingsStore");
    const first = useSettingsStore.getState().update({ theme: "dark" });
    const second = useSettingsStore.getState().update({ libraryFolders: ["/v"] });
    await vi.waitFor(() => expect(release).toHaveLength(1));
    release[0]!();
    await Promise.all([first, second]);
    expect(useSettingsStore.getState().settings).toMatchObject({ theme: "dark", libraryFolders: ["/v"] });
    const sent = shell.calls.filter((c) => c.cmd === "update_settings").map((c) => c.args.settings);
    expect(sent).toEqual([
      { ...settings, theme: "dark" },
      { ...settings, theme: "dark", libraryFolders: ["/v"] },
    ]);
  });

  it("rejects the failed step only; later steps still run and the store keeps the last saved settings", async () => {
    let n = 0;
    await setup((call) => {
      if (call.cmd !== "update_settings") return ok(null);
      n += 1;
      return n === 1 ? fail("disk full") : ok(call.args.settings);
    });
    const { useSettingsStore } = await import("./settingsStore");
    const first = useSettingsStore.getState().update({ theme: "dark" });
    const second = useSettingsStore.getState().update({ parallelJobs: 3 });
    await expect(first).rejects.toEqual({ code: "io", message: "disk full" });
    await expect(second).resolves.toMatchObject({ theme: "system", parallelJobs: 3 });
    expect(useSettingsStore.getState().settings.theme).toBe("system");
  });

  it("refresh keeps the defaults when the back end fails, and never rejects", async () => {
    await setup(() => fail("no db"));
    const { useSettingsStore, defaultSettings } = await import("./settingsStore");
    await expect(useSettingsStore.getState().refresh()).resolves.toBeUndefined();
    expect(useSettingsStore.getState().settings).toBe(defaultSettings);
  });
});

describe("toastStore", () => {
  it("gives each toast an id of the form t_<ms>_<5 base-36 characters> and removes by id", async () => {
    await setup(() => ok(null));
    const { useToastStore, showToast } = await import("./toastStore");
    const ids = [showToast({ variant: "info", title: "a" }), showToast({ variant: "error", title: "b" })];
    for (const id of ids) expect(id).toMatch(/^t_\d{13}_[0-9a-z]{5}$/);
    expect(new Set(ids).size).toBe(2);
    useToastStore.getState().dismiss(ids[0]!);
    expect(useToastStore.getState().toasts.map((t) => t.title)).toEqual(["b"]);
    useToastStore.getState().clear();
    expect(useToastStore.getState().toasts).toEqual([]);
  });
});

describe("workspaceStore", () => {
  it.each([
    ["a new folder goes first", "/n", ["/a", "/b"], ["/n", "/a", "/b"]],
    ["a known folder moves to the front", "/b", ["/a", "/b", "/c"], ["/b", "/a", "/c"]],
    ["a ninth folder drops the oldest", "/9", ["/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8"], ["/9", "/1", "/2", "/3", "/4", "/5", "/6", "/7"]],
  ])("recent folders: %s", async (_name, folder, previous, expected) => {
    const { recentFolders } = await import("./workspaceStore");
    expect(recentFolders(folder, previous)).toEqual(expected);
  });

  it("setLibraryFolder saves the recent folders and stores the scan, or its failure", async () => {
    const shell = await setup((call) => {
      if (call.cmd === "update_settings") return ok(call.args.settings);
      if (call.cmd === "scan_library_folder") {
        return call.args.folder === "/bad" ? fail("not a folder") : ok([{ path: "/good/a.mp4", filename: "a.mp4", sizeBytes: 1, metadata: null }]);
      }
      return ok(null);
    });
    const { useWorkspaceStore } = await import("./workspaceStore");
    const { useSettingsStore } = await import("./settingsStore");
    await useWorkspaceStore.getState().setLibraryFolder("/good");
    expect(useWorkspaceStore.getState()).toMatchObject({ libraryFolder: "/good", libraryLoading: false, libraryError: null });
    expect(useWorkspaceStore.getState().libraryEntries).toHaveLength(1);
    await useWorkspaceStore.getState().setLibraryFolder("/bad");
    expect(useWorkspaceStore.getState()).toMatchObject({ libraryEntries: [], libraryLoading: false, libraryError: "not a folder" });
    await vi.waitFor(() => expect(useSettingsStore.getState().settings.libraryFolders).toEqual(["/bad", "/good"]));
    expect(shell.calls.filter((c) => c.cmd === "update_settings")).toHaveLength(2);
  });

  it("a slow scan of a folder the user already left does not overwrite the newer one", async () => {
    const pending: Array<() => void> = [];
    await setup(async (call) => {
      if (call.cmd !== "scan_library_folder") return ok(call.args.settings ?? null);
      const entry = { path: `${call.args.folder}/x.mp4`, filename: "x.mp4", sizeBytes: 1, metadata: null };
      if (call.args.folder === "/slow") await new Promise<void>((r) => pending.push(r));
      return ok([entry]);
    });
    const { useWorkspaceStore } = await import("./workspaceStore");
    const slow = useWorkspaceStore.getState().setLibraryFolder("/slow");
    await useWorkspaceStore.getState().setLibraryFolder("/fast");
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    pending[0]!();
    await slow;
    expect(useWorkspaceStore.getState().libraryEntries.map((e) => e.path)).toEqual(["/fast/x.mp4"]);
  });

  it.each([
    ["choosing a folder", (store: WorkspaceModule) => void store.useWorkspaceStore.getState().setLibraryFolder("/v")],
    [
      "reopening in the library",
      (store: WorkspaceModule) => store.restoreWorkspace({ ...settings, uiMode: "library", libraryFolders: ["/v"] } as never),
    ],
  ])("%s scans once although the frame asks to rescan the same folder meanwhile; a later rescan scans again", async (_name, start) => {
    const pending: Array<() => void> = [];
    const shell = await setup(async (call) => {
      if (call.cmd !== "scan_library_folder") return ok(call.args.settings ?? null);
      await new Promise<void>((r) => pending.push(r));
      return ok([{ path: "/v/a.mp4", filename: "a.mp4", sizeBytes: 1, metadata: null }]);
    });
    const store = await import("./workspaceStore");
    const scans = () => shell.calls.filter((c) => c.cmd === "scan_library_folder");
    start(store);
    const rescan = store.useWorkspaceStore.getState().rescanLibrary();
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    pending[0]!();
    await rescan;
    expect(store.useWorkspaceStore.getState().libraryEntries).toHaveLength(1);
    expect(scans()).toHaveLength(1);
    const refresh = store.useWorkspaceStore.getState().rescanLibrary();
    await vi.waitFor(() => expect(pending).toHaveLength(2));
    pending[1]!();
    await refresh;
    expect(scans()).toHaveLength(2);
  });

  it("restoreWorkspace opens the last library folder and rescans it", async () => {
    const shell = await setup((call) => ok(call.cmd === "scan_library_folder" ? [] : null));
    const { restoreWorkspace, useWorkspaceStore } = await import("./workspaceStore");
    restoreWorkspace({ ...settings, uiMode: "library", libraryFolders: ["/v", "/w"] } as never);
    expect(useWorkspaceStore.getState()).toMatchObject({ workspace: "library", libraryFolder: "/v" });
    await vi.waitFor(() => expect(shell.calls).toEqual([{ cmd: "scan_library_folder", args: { folder: "/v" } }]));
    restoreWorkspace({ ...settings, uiMode: "queue", libraryFolders: [] } as never);
    expect(useWorkspaceStore.getState()).toMatchObject({ workspace: "queue", libraryFolder: null });
    expect(shell.calls).toHaveLength(1);
  });
});

const v = (id: string) => ({ id });

describe("videosStore selection", () => {
  it.each([
    ["replace", ["a", "c"], "b", "replace", ["b"]],
    ["toggle adds", ["a"], "c", "toggle", ["a", "c"]],
    ["toggle removes", ["a", "c"], "a", "toggle", ["c"]],
    ["range from the last selected, keeping the rest", ["e", "b"], "d", "range", ["e", "b", "c", "d"]],
    ["range upwards", ["d"], "b", "range", ["d", "b", "c"]],
    ["range on an empty selection selects only that video", [], "c", "range", ["c"]],
    ["range from a video no longer listed adds nothing", ["gone"], "c", "range", ["gone"]],
    ["range to a video not listed adds nothing", ["a"], "zz", "range", ["a"]],
  ] as const)("%s", async (_name, before, id, mode, after) => {
    const { nextSelection } = await import("./videosStore");
    const list = ["a", "b", "c", "d", "e"].map(v);
    expect([...nextSelection(list, new Set(before), id, mode)]).toEqual(after);
  });
});

describe("videosStore commands", () => {
  it("addVideos hands the paths over in order, a few dozen per call, goes on past failures, then refreshes once", async () => {
    const paths = Array.from({ length: 70 }, (_, i) => `/v/${i}.mp4`);
    paths[1] = "/v/notes.txt";
    const shell = await setup((call) => {
      if (call.cmd === "add_videos") {
        const some = call.args.paths as string[];
        if (some.includes("/v/40.mp4")) return fail("the bridge went away");
        return ok(
          some.map((path) =>
            path === "/v/notes.txt"
              ? { path, error: { code: "probe_failed", message: "ffprobe could not read the file" } }
              : { path, video: { id: path } },
          ),
        );
      }
      if (call.cmd === "list_videos") return ok([{ id: "1" }, { id: "2" }]);
      return ok(null);
    });
    const { useVideosStore, ADD_CALL_PATHS } = await import("./videosStore");
    const adding = useVideosStore.getState().addVideos(paths);
    expect(useVideosStore.getState().adding).toBe(70);
    const failures = await adding;
    expect(shell.calls.map((c) => c.cmd)).toEqual(["add_videos", "add_videos", "add_videos", "list_videos"]);
    expect(shell.calls.flatMap((c) => (c.args.paths as string[] | undefined) ?? [])).toEqual(paths);
    expect(shell.calls.every((c) => ((c.args.paths as string[] | undefined)?.length ?? 0) <= ADD_CALL_PATHS)).toBe(true);
    // A path the back end refused carries its own reason; a call that failed as a whole fails each of its paths.
    const failedCall = paths.slice(ADD_CALL_PATHS, 2 * ADD_CALL_PATHS).map((path) => ({ path, message: "the bridge went away" }));
    expect(failures).toEqual([{ path: "/v/notes.txt", message: "ffprobe could not read the file" }, ...failedCall]);
    expect(useVideosStore.getState().adding).toBe(0);
    expect(useVideosStore.getState().videos).toHaveLength(2);
  });

  it("setSkipPreview shows the flag at once and restores the stored one when saving fails", async () => {
    const stored = [{ id: "1", skipPreview: false }];
    await setup((call) => (call.cmd === "list_videos" ? ok(stored) : fail("locked")));
    const { useVideosStore } = await import("./videosStore");
    await useVideosStore.getState().refresh();
    const pending = useVideosStore.getState().setSkipPreview("1", true);
    expect(useVideosStore.getState().videos[0]!.skipPreview).toBe(true);
    await expect(pending).rejects.toEqual({ code: "io", message: "locked" });
    expect(useVideosStore.getState().videos[0]!.skipPreview).toBe(false);
  });

  it("takes a thumbnail from its event, also when a list read before the event arrives after it", async () => {
    let answerList: (videos: unknown) => void = () => undefined;
    const shell = await setup((call) => (call.cmd === "list_videos" ? new Promise((resolve) => (answerList = (v) => resolve(ok(v)))) : ok(null)));
    const { useVideosStore } = await import("./videosStore");
    const { subscribeVideoEvents } = await import("../hooks/useVideoEvents");
    const stop = subscribeVideoEvents();
    const unmade = [
      { id: "1", thumbnailPath: null },
      { id: "2", thumbnailPath: null },
    ];
    const first = useVideosStore.getState().refresh();
    answerList(unmade);
    await first;
    const untouched = useVideosStore.getState().videos[1];

    await vi.waitFor(() => {
      shell.emit("video-thumbnail", { videoId: "1", thumbnailPath: "/t/thumb-1.jpg" });
      expect(useVideosStore.getState().videos[0]!.thumbnailPath).toBe("/t/thumb-1.jpg");
    });
    expect(useVideosStore.getState().videos[1]).toBe(untouched);

    // A list read before the event, answered after it, does not take the picture away again.
    const stale = useVideosStore.getState().refresh();
    answerList(unmade);
    await stale;
    expect(useVideosStore.getState().videos.map((v) => v.thumbnailPath)).toEqual(["/t/thumb-1.jpg", null]);

    // An event for a video not listed yet is kept for when it is.
    shell.emit("video-thumbnail", { videoId: "3", thumbnailPath: "/t/thumb-3.jpg" });
    const later = useVideosStore.getState().refresh();
    answerList([...unmade, { id: "3", thumbnailPath: null }]);
    await later;
    expect(useVideosStore.getState().videos[2]!.thumbnailPath).toBe("/t/thumb-3.jpg");
    stop();
  });

  it("removeVideo drops the id from the selection, and the video's jobs from the counts before the list is read again", async () => {
    const ofVideo = (id: string, videoId: string, status: string) => ({ ...job(id, status), videoId });
    const pending: Array<() => void> = [];
    await setup(async (call) => {
      if (call.cmd === "list_videos") return ok([{ id: "2" }]);
      if (call.cmd !== "list_jobs") return ok(null);
      await new Promise<void>((r) => pending.push(r));
      return ok(jobTable([ofVideo("c", "2", "completed")]));
    });
    const { useVideosStore } = await import("./videosStore");
    const { useJobsStore } = await import("./jobsStore");
    useVideosStore.setState({ videos: [{ id: "1" }, { id: "2" }] as never, selectedIds: new Set(["1", "2"]) });
    useJobsStore.getState().replaceJobs([ofVideo("a", "1", "running"), ofVideo("b", "1", "completed"), ofVideo("c", "2", "completed")] as never);
    const removed = useVideosStore.getState().removeVideo("1");
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    expect(useJobsStore.getState().jobs.map((j) => j.id)).toEqual(["c"]);
    expect(useJobsStore.getState().tally).toMatchObject({ running: 0, completed: 1 });
    pending[0]!();
    await removed;
    expect([...useVideosStore.getState().selectedIds]).toEqual(["2"]);
  });
});

const job = (id: string, status = "queued") => ({
  id,
  videoId: "v",
  status,
  createdAt: "2026-01-01T00:00:00Z",
  progress: { percent: null, currentFps: null, currentSpeed: null, etaSeconds: null, framesProcessed: 0 },
  error: null,
});

describe("jobsStore", () => {
  it("updates a listed job in place and leaves the other job objects untouched", async () => {
    await setup((call) => ok(call.cmd === "list_jobs" ? jobTable([job("a"), job("b")]) : null));
    const { useJobsStore } = await import("./jobsStore");
    await useJobsStore.getState().refresh();
    const before = useJobsStore.getState().jobs;
    const progress = { percent: 40, currentFps: 30, currentSpeed: 1.5, etaSeconds: 12, framesProcessed: 100 };
    useJobsStore.getState().updateProgress("b", progress);
    useJobsStore.getState().updateStatus("b", "running");
    const after = useJobsStore.getState().jobs;
    expect(after[0]).toBe(before[0]);
    expect(after[1]).toMatchObject({ id: "b", status: "running", progress });
  });

  it("keeps its status tally and interrupted list equal to a fresh count through every kind of event", async () => {
    const interruptedError = "Interrupted by app restart";
    const listed = [
      job("a", "running"),
      job("b", "queued"),
      { ...job("c", "failed"), error: interruptedError },
      { ...job("d", "failed"), error: "ffmpeg exited with status 1" },
      job("e", "completed"),
    ];
    await setup((call) => ok(call.cmd === "list_jobs" ? jobTable(listed) : null));
    const { useJobsStore } = await import("./jobsStore");
    const { interruptedJobs, tallyStatuses } = await import("../lib/jobTally");
    await useJobsStore.getState().refresh();
    const progress = { percent: 10, currentFps: 30, currentSpeed: 1, etaSeconds: 9, framesProcessed: 10 };
    const steps: Array<[string, () => void]> = [
      ["progress of a running job", () => useJobsStore.getState().updateProgress("a", progress)],
      ["the running job completes", () => useJobsStore.getState().updateStatus("a", "completed")],
      ["a queued job starts", () => useJobsStore.getState().updateStatus("b", "running")],
      ["a status repeated", () => useJobsStore.getState().updateStatus("b", "running")],
      ["the interrupted job is requeued", () => useJobsStore.getState().updateStatus("c", "queued")],
      ["it is interrupted again", () => useJobsStore.getState().updateStatus("c", "failed")],
      ["another failed job is requeued", () => useJobsStore.getState().updateStatus("d", "queued")],
      [
        "the list is replaced",
        () => useJobsStore.getState().replaceJobs([job("x", "approved"), { ...job("y", "failed"), error: interruptedError }] as never),
      ],
    ];
    for (const [step, act] of steps) {
      const before = useJobsStore.getState();
      act();
      const after = useJobsStore.getState();
      expect(after.tally, step).toEqual(tallyStatuses(after.jobs));
      expect(after.interrupted, step).toEqual(interruptedJobs(after.jobs));
      // The banner follows this array: it must stay the same one unless an interrupted job changed.
      const touched = before.jobs.filter((j, i) => after.jobs[i] !== j).map((j) => j.id);
      if (after.jobs.length === before.jobs.length && !touched.includes("c")) expect(after.interrupted, step).toBe(before.interrupted);
    }
    expect(useJobsStore.getState().interrupted.map((j) => j.id)).toEqual(["y"]);
  });

  it("an event for a job the page has not listed yet refreshes once and changes nothing else", async () => {
    const shell = await setup((call) => ok(call.cmd === "list_jobs" ? jobTable([job("new", "running")]) : null));
    const { useJobsStore } = await import("./jobsStore");
    useJobsStore.getState().updateStatus("new", "running");
    await vi.waitFor(() => expect(useJobsStore.getState().jobs).toHaveLength(1));
    expect(shell.calls.filter((c) => c.cmd === "list_jobs")).toHaveLength(1);
  });

  it("a start told before the page listed the job stays when the list it causes still says approved", async () => {
    // The queue announces the start as it dispatches the job; the row says running a moment later.
    await setup((call) => ok(call.cmd === "list_jobs" ? jobTable([job("new", "approved")]) : null));
    const { useJobsStore } = await import("./jobsStore");
    useJobsStore.getState().updateStatus("new", "running");
    await vi.waitFor(() => expect(useJobsStore.getState().jobs.map((j) => j.status)).toEqual(["running"]));
    expect(useJobsStore.getState().tally.running).toBe(1);
  });

  it("a list read before a status event and answered after it is read again, so the event's status stays", async () => {
    // The requeued job starts while the page's list_jobs is on its way: the answer still says "queued".
    let store: typeof import("./jobsStore").useJobsStore | undefined;
    let reads = 0;
    const shell = await setup((call) => {
      if (call.cmd !== "list_jobs") return ok(null);
      reads += 1;
      if (reads === 1) {
        store?.getState().updateStatus("a", "running");
        return ok(jobTable([job("a", "queued")]));
      }
      return ok(jobTable([job("a", "running")]));
    });
    store = (await import("./jobsStore")).useJobsStore;
    store.getState().replaceJobs([job("a", "cancelled")] as never);
    await store.getState().requeue("a");
    expect(store.getState().jobs.map((j) => j.status)).toEqual(["running"]);
    expect(shell.calls.map((c) => c.cmd)).toEqual(["requeue_job", "list_jobs", "get_job", "list_jobs"]);
  });

  it("a start told after the requeue's answer and before the list read stays when the list still says queued", async () => {
    // The worker writes "running" to the row a moment after the queue announced the start.
    let store: typeof import("./jobsStore").useJobsStore | undefined;
    await setup((call) => {
      if (call.cmd === "requeue_job") {
        queueMicrotask(() => store?.getState().updateStatus("a", "running"));
        return ok(job("a", "queued"));
      }
      return ok(call.cmd === "list_jobs" ? jobTable([job("a", "queued")]) : job("a", "queued"));
    });
    store = (await import("./jobsStore")).useJobsStore;
    store.getState().replaceJobs([job("a", "cancelled")] as never);
    await store.getState().requeue("a");
    expect(store.getState().jobs.map((j) => j.status)).toEqual(["running"]);
    expect(store.getState().tally.running).toBe(1);
  });

  it("a requeue forgets what was told of the job's earlier run", async () => {
    await setup((call) => ok(call.cmd === "list_jobs" ? jobTable([job("a", "queued")]) : null));
    const { useJobsStore } = await import("./jobsStore");
    useJobsStore.getState().replaceJobs([job("a", "running")] as never);
    useJobsStore.getState().updateStatus("a", "cancelled");
    await useJobsStore.getState().requeue("a");
    expect(useJobsStore.getState().jobs.map((j) => j.status)).toEqual(["queued"]);
  });

  it("a status event reads the job's row for what the event does not tell, keeping the status and progress told", async () => {
    const progress = { percent: 40, currentFps: 30, currentSpeed: 1.5, etaSeconds: 12, framesProcessed: 100 };
    // Read as the cancel stored it, while a start told just before is still on its way to the page.
    const row = { ...job("a", "cancelled"), finishedAt: "2026-01-01T00:01:00Z", error: "ffmpeg process was cancelled" };
    const answers: Record<string, unknown> = { get_job: row, list_jobs: jobTable([job("a", "running"), job("b", "queued")]) };
    await setup((call) => ok(answers[call.cmd] ?? null));
    const { useJobsStore } = await import("./jobsStore");
    await useJobsStore.getState().refresh();
    useJobsStore.getState().updateProgress("a", progress);
    const other = useJobsStore.getState().jobs[1];
    useJobsStore.getState().updateStatus("a", "cancelled");
    await vi.waitFor(() => expect(useJobsStore.getState().jobs[0]!.error).toBe("ffmpeg process was cancelled"));
    expect(useJobsStore.getState().jobs[0]).toEqual({ ...row, progress });
    expect(useJobsStore.getState().jobs[1]).toBe(other);
    expect(useJobsStore.getState().tally).toMatchObject({ running: 0, cancelled: 1, queued: 1 });

    // The queue tells a start as it dispatches the job, before its row says so: the status told stays.
    answers.get_job = { ...job("b", "approved"), outputPath: "/o/b.mp4" };
    useJobsStore.getState().updateStatus("b", "running");
    await vi.waitFor(() => expect(useJobsStore.getState().jobs[1]!.outputPath).toBe("/o/b.mp4"));
    expect(useJobsStore.getState().jobs[1]!.status).toBe("running");
  });

  it("queueJobs creates the jobs in order, approves only those asked, goes on past failures, then reads the list once", async () => {
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    const shell = await setup((call) => {
      if (call.cmd === "create_job") return call.args.outputPath === "/o/full.mp4" ? fail("disk full") : ok(job(String(call.args.outputPath)));
      if (call.cmd === "approve_preview") return call.args.jobId === "/o/b.mp4" ? fail("job not found") : ok(null);
      return ok(call.cmd === "list_jobs" ? jobTable([job("/o/a.mp4")]) : null);
    });
    const { useJobsStore } = await import("./jobsStore");
    const plan = (outputPath: string, approve: boolean) => ({ videoId: "v", preset: {} as never, outputPath, approve });
    const outcomes = await useJobsStore
      .getState()
      .queueJobs([plan("/o/a.mp4", true), plan("/o/full.mp4", true), plan("/o/b.mp4", true), plan("/o/c.mp4", false)]);
    expect(shell.calls.map((c) => [c.cmd, c.args.outputPath ?? c.args.jobId])).toEqual([
      ["create_job", "/o/a.mp4"],
      ["approve_preview", "/o/a.mp4"],
      ["create_job", "/o/full.mp4"],
      ["create_job", "/o/b.mp4"],
      ["approve_preview", "/o/b.mp4"],
      ["create_job", "/o/c.mp4"],
      ["list_jobs", undefined],
    ]);
    // a job whose approval failed exists (the list shows it) but is not queued
    expect(outcomes.map((o) => [o.job?.id ?? null, o.error?.message ?? null])).toEqual([
      ["/o/a.mp4", null],
      [null, "disk full"],
      ["/o/b.mp4", "job not found"],
      ["/o/c.mp4", null],
    ]);
    expect(useJobsStore.getState().jobs).toHaveLength(1);
    expect(quiet).toHaveBeenCalledTimes(2);
    quiet.mockRestore();
  });

  it("requeue and remove refresh after the command and pass failures on", async () => {
    const shell = await setup((call) => (call.cmd === "delete_job" ? fail("busy") : ok(call.cmd === "list_jobs" ? jobTable([]) : null)));
    const { useJobsStore } = await import("./jobsStore");
    await useJobsStore.getState().requeue("a");
    await expect(useJobsStore.getState().remove("a")).rejects.toEqual({ code: "io", message: "busy" });
    expect(shell.calls.map((c) => c.cmd)).toEqual(["requeue_job", "list_jobs", "delete_job"]);
  });
});

describe("queue events", () => {
  it("progress and status update the store; completions are batched into one notice; failures notify", async () => {
    const shell = await setup((call) => ok(call.cmd === "list_jobs" ? jobTable([job("j1", "running"), job("j2", "running")]) : null));
    const { useJobsStore } = await import("./jobsStore");
    const { useToastStore } = await import("./toastStore");
    const { subscribeJobEvents } = await import("../hooks/useJobEvents");
    await useJobsStore.getState().refresh();
    const stop = subscribeJobEvents();
    await Promise.resolve();
    await Promise.resolve();
    vi.useFakeTimers();
    shell.emit("job-progress", { jobId: "j1", progress: { percent: 55, currentFps: 1, currentSpeed: 2, etaSeconds: 3, framesProcessed: 4 } });
    shell.emit("job-status-change", { jobId: "j2", oldStatus: "running", newStatus: "cancelled" });
    expect(useJobsStore.getState().jobs.map((j) => [j.status, j.progress.percent])).toEqual([
      ["running", 55],
      ["cancelled", null],
    ]);
    shell.emit("job-completed", { jobId: "j1", outputPath: "/o/clip_whatsapp.mp4" });
    shell.emit("job-completed", { jobId: "j2", outputPath: "/o/clip_email.mp4" });
    shell.emit("job-failed", { jobId: "j3", error: "" });
    vi.advanceTimersByTime(750);
    const toasts = useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description, t.durationMs]);
    expect(toasts).toEqual([
      ["error", "Conversion failed", "ffmpeg returned a non-zero exit code.", 15000],
      ["success", "Converted to 2 destinations", "clip_whatsapp.mp4, clip_email.mp4", 12000],
    ]);
    shell.emit("job-completed", { jobId: "j1", outputPath: "/o/late.mp4" });
    stop();
    vi.advanceTimersByTime(2000);
    shell.emit("job-progress", { jobId: "j1", progress: { percent: 99 } });
    expect(useToastStore.getState().toasts).toHaveLength(2);
    expect(useJobsStore.getState().jobs[0]!.progress.percent).toBe(55);
  });

  it("unmounting before the subscriptions resolve releases them all once they do", async () => {
    const shell = await setup(() => ok([]));
    const { subscribeJobEvents } = await import("../hooks/useJobEvents");
    const { useToastStore } = await import("./toastStore");
    subscribeJobEvents()();
    await new Promise((r) => setTimeout(r, 0));
    shell.emit("job-failed", { jobId: "x", error: "boom" });
    expect(useToastStore.getState().toasts).toEqual([]);
  });
});
