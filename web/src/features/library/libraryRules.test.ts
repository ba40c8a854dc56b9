import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, ok, type Call } from "../../test/fakeShell";
import type { LibraryEntry, VideoMetadata } from "../../lib/types";
import { addedNotice, cardInfo, emptyText, sentNotice, visibleEntries } from "./libraryRules";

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

describe("cardInfo", () => {
  it.each<[string, LibraryEntry, string | null]>([
    ["a probed clip", entry("a.mp4"), "1920×1080 · 1m 5s · 1.50 KB"],
    ["a long one", entry("b.mp4", { sizeBytes: 3 * 1024 ** 3, metadata: meta({ durationSeconds: 3725, width: 1080, height: 1920 }) }), "1080×1920 · 1h 2m · 3.00 GB"],
    ["an unreadable file", entry("c.mp4", { metadata: null }), null],
  ])("%s", (_name, e, text) => expect(cardInfo(e)).toBe(text));
});

describe("bulk notices", () => {
  const go = () => {};
  it.each([
    [0, "Added 0 videos to queue"],
    [1, "Added 1 video to queue"],
    [5, "Added 5 videos to queue"],
  ])("added %i", (n, title) => expect(addedNotice(n, go)).toMatchObject({ variant: "success", title, actionLabel: "Go to queue" }));

  it.each<[number, number, object]>([
    [1, 0, { variant: "success", title: "Queued 1 conversion", actionLabel: "Go to queue", description: undefined }],
    [3, 2, { variant: "info", title: "Queued 3 conversions", description: "2 failed", actionLabel: "Go to queue" }],
    [0, 4, { variant: "error", title: "Could not queue conversions", description: "4 files failed", actionLabel: undefined }],
  ])("sent %i, failed %i", (queued, failed, expected) => {
    expect({ description: undefined, actionLabel: undefined, ...sentNotice(queued, failed, go) }).toMatchObject(expected);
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
    expect(result).toEqual({ done: 2, failed: 1 });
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
    expect(result).toEqual({ done: 1, failed: 1 });
    expect(shell.calls.map((c) => c.cmd)).toEqual(["add_video", "create_job", "add_video", "create_job"]);
    expect(shell.calls[1]!.args).toEqual({ videoId: "id-/lib/a.mp4", preset: { id: "p" }, outputPath: "/out/a.mp4" });
  });
});
