import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, ok, type Call } from "../../test/fakeShell";
import type { LibraryEntry, VideoMetadata } from "../../lib/types";
import { addedNotice, cardInfo, emptyText, gridColumns, sentNotice, visibleEntries } from "./libraryRules";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const meta = (over: Partial<VideoMetadata> = {}): VideoMetadata => ({
  durationSeconds: 65,
  width: 1920,
  height: 1080,
  framerate: 30,
  videoCodec: "h264",
  audioCodec: "aac",
  bitrateKbps: 4000,
  sizeBytes: 0,
  hasAudio: true,
  pixelFormat: "yuv420p",
  ...over,
});
const entry = (filename: string, over: Partial<LibraryEntry> = {}): LibraryEntry => ({
  path: `/lib/${filename}`,
  filename,
  sizeBytes: 1536,
  metadata: meta(),
  ...over,
});

describe("visibleEntries", () => {
  const entries = ["Beach-Day.MP4", "beach: sunset.mov", "city.mkv", "IMG_2041.mov"].map((f) => entry(f));
  it.each([
    ["", ["Beach-Day.MP4", "beach: sunset.mov", "city.mkv", "IMG_2041.mov"]],
    ["   ", ["Beach-Day.MP4", "beach: sunset.mov", "city.mkv", "IMG_2041.mov"]],
    ["  BEACH ", ["Beach-Day.MP4", "beach: sunset.mov"]],
    [".mov", ["beach: sunset.mov", "IMG_2041.mov"]],
    ["h: s", ["beach: sunset.mov"]],
    ["zzz", []],
  ])("search %j", (search, names) => {
    expect(visibleEntries(entries, search).map((e) => e.filename)).toEqual(names);
  });

  it.each([
    [0, "x", "No videos in this folder."],
    [4, " Zzz ", 'No videos match " Zzz ".'],
  ])("empty grid with %i scanned", (count, search, text) => expect(emptyText(count, search)).toBe(text));
});

describe("gridColumns", () => {
  it.each([
    [320, 2],
    [639, 2],
    [640, 3],
    [1023, 3],
    [1024, 4],
    [1535, 4],
    [1536, 5],
    [2560, 5],
  ])("a window %i pixels wide has %i cards a row", (width, columns) => {
    expect(gridColumns(width)).toBe(columns);
  });
});

describe("cardInfo", () => {
  it.each<[string, LibraryEntry, string | null]>([
    ["a probed clip", entry("a.mp4"), "1920×1080 · 1m 5s · 1.50 KB"],
    [
      "a long one",
      entry("b.mp4", { sizeBytes: 3 * 1024 ** 3, metadata: meta({ durationSeconds: 3725, width: 1080, height: 1920 }) }),
      "1080×1920 · 1h 2m · 3.00 GB",
    ],
    ["an unreadable file", entry("c.mp4", { metadata: null }), null],
  ])("%s", (_name, e, text) => expect(cardInfo(e)).toBe(text));
});

describe("bulk notices", () => {
  const go = () => {};
  const failed = (...names: string[]) => names.map((n) => ({ path: `/lib/${n}`, message: "not a video" }));
  it.each<[number, ReturnType<typeof failed>, object]>([
    [1, [], { variant: "success", title: "Added 1 video to queue", description: undefined }],
    [5, [], { variant: "success", title: "Added 5 videos to queue", description: undefined }],
    [2, failed("notes.txt"), { variant: "info", title: "Added 2 videos to queue", description: "Not added:\nnotes.txt: not a video" }],
    [
      0,
      failed("a.txt", "b.txt"),
      { variant: "error", title: "Added 0 videos to queue", description: "Not added:\na.txt: not a video\nb.txt: not a video" },
    ],
  ])("added %i", (n, failures, expected) =>
    expect({ description: undefined, ...addedNotice(n, failures, go) }).toMatchObject({ actionLabel: "Go to queue", ...expected }),
  );

  it.each<[number, ReturnType<typeof failed>, object]>([
    [1, [], { variant: "success", title: "Queued 1 conversion", actionLabel: "Go to queue", description: undefined }],
    [
      3,
      failed("x.mp4", "y.mp4"),
      {
        variant: "info",
        title: "Queued 3 conversions",
        description: "2 failed:\nx.mp4: not a video\ny.mp4: not a video",
        actionLabel: "Go to queue",
      },
    ],
    [
      0,
      failed("a", "b", "c", "d"),
      {
        variant: "error",
        title: "Could not queue conversions",
        description: "4 files failed:\na: not a video\nb: not a video\nc: not a video\nand 1 more",
        actionLabel: undefined,
      },
    ],
  ])("sent %i", (queued, failures, expected) => {
    expect({ description: undefined, actionLabel: undefined, ...sentNotice(queued, failures, go) }).toMatchObject(expected);
  });
});

describe("bulk actions against the bridge", () => {
  const video = (path: string) => ({ id: `id-${path}`, sourcePath: path, filename: path.split("/").pop(), metadata: null });

  it("adds in selection order, counts failures and goes on", async () => {
    const shell = await installFakeShell();
    vi.spyOn(console, "error").mockImplementation(() => {});
    shell.respond((call: Call) =>
      call.args.path === "/lib/bad.mp4"
        ? JSON.stringify({ error: { code: "ffprobeFailed", message: "not a video" } })
        : ok(video(String(call.args.path))),
    );
    const { addPathsToQueue } = await import("./bulkActions");
    const result = await addPathsToQueue(["/lib/z.mp4", "/lib/bad.mp4", "/lib/a.mp4"]);
    expect(result).toEqual({ done: 2, failures: [{ path: "/lib/bad.mp4", message: "not a video" }] });
    expect(shell.calls.map((c) => c.args.path)).toEqual(["/lib/z.mp4", "/lib/bad.mp4", "/lib/a.mp4"]);
  });

  it("sends each file: add, then a job with the destination's preset and path; a failed job counts as failed", async () => {
    const shell = await installFakeShell();
    vi.spyOn(console, "error").mockImplementation(() => {});
    shell.respond((call: Call) => {
      if (call.cmd === "add_video") return ok(video(String(call.args.path)));
      if (call.args.videoId === "id-/lib/b.mp4") return JSON.stringify({ error: { code: "invalidConfig", message: "bad" } });
      return ok({ id: "job" });
    });
    const { sendPathsTo } = await import("./bulkActions");
    const plan = {
      presetFor: () => ({ id: "p" }) as never,
      outputPathFor: (v: { filename: string }, folder: string | null) => `${folder}/${v.filename}`,
    };
    const result = await sendPathsTo(["/lib/a.mp4", "/lib/b.mp4"], plan as never, "/out");
    expect(result).toEqual({ done: 1, failures: [{ path: "/lib/b.mp4", message: "bad" }] });
    expect(shell.calls.map((c) => c.cmd)).toEqual(["add_video", "create_job", "add_video", "create_job"]);
    expect(shell.calls[1]!.args).toEqual({ videoId: "id-/lib/a.mp4", preset: { id: "p" }, outputPath: "/out/a.mp4" });
  });
});
