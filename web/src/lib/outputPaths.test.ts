import { describe, expect, it } from "vitest";
import {
  buildOutputPath,
  convertedOutputPath,
  fileNameOf,
  fileStem,
  folderOf,
  joinPath,
  MAX_FILE_NAME_BYTES,
  NUMBER_ROOM_BYTES,
  parentDir,
} from "./outputPaths";

const video = (sourcePath: string, filename = sourcePath.split("/").pop() ?? "") => ({ sourcePath, filename });
const mp4 = { container: "mp4" as const };

describe("convertedOutputPath", () => {
  it.each([
    ["next to the source", "/Movies/trip.mov", null, "/Movies/converted/trip_converted.mp4"],
    ["empty folder setting counts as none", "/Movies/trip.mov", "", "/Movies/converted/trip_converted.mp4"],
    ["default folder with separator", "/Movies/trip.mov", "/Users/a/Out/", "/Users/a/Out/trip_converted.mp4"],
    ["default folder without separator", "/Movies/trip.mov", "/Users/a/Out", "/Users/a/Out/trip_converted.mp4"],
    ["root folder source", "/trip.mov", null, "/converted/trip_converted.mp4"],
    ["no separator at all", "trip.mov", null, "converted/trip_converted.mp4"],
    // "\\" is a character a name may hold: only "/" separates
    ["a backslash in the file name", "/clips/a\\b.mp4", null, "/clips/converted/a\\b_converted.mp4"],
    ["a backslash in the folder name", "/clips/old\\set/trip.mp4", null, "/clips/old\\set/converted/trip_converted.mp4"],
    ["a backslash in the output folder", "/clips/trip.mp4", "/mnt/old\\out", "/mnt/old\\out/trip_converted.mp4"],
    ["a folder ending in a backslash", "/clips/trip.mp4", "/mnt/out\\", "/mnt/out\\/trip_converted.mp4"],
    ["several dots keep all but the last", "/v/a.b.c.mov", null, "/v/converted/a.b.c_converted.mp4"],
    ["no dot keeps the whole name", "/v/clip", null, "/v/converted/clip_converted.mp4"],
    ["a name that is all backslashes and no folder", "\\trip.mov", null, "converted/\\trip_converted.mp4"],
  ])("%s", (_name, sourcePath, folder, expected) => {
    expect(convertedOutputPath(video(sourcePath), mp4, folder)).toBe(expected);
  });

  it("takes the stem from the filename field, not the path", () => {
    expect(convertedOutputPath({ sourcePath: "/v/x.mov", filename: "Holiday: day 1.mov" }, mp4, null)).toBe(
      "/v/converted/Holiday: day 1_converted.mp4",
    );
  });
});

describe("buildOutputPath suffixes", () => {
  it.each([
    ["destination", "_whatsapp", "mp4", "/v/converted/clip_whatsapp.mp4"],
    ["audio", "", "mp3", "/v/converted/clip.mp3"],
    ["gif", "", "gif", "/v/converted/clip.gif"],
    ["speed", "_2x", "mp4", "/v/converted/clip_2x.mp4"],
  ])("%s", (_name, suffix, ext, expected) => {
    expect(buildOutputPath(video("/v/clip.mov"), suffix, ext, null)).toBe(expected);
  });
});

describe("names longer than a file system takes", () => {
  const bytes = (text: string) => new TextEncoder().encode(text).length;
  it.each([
    ["245 ASCII characters", "a".repeat(245), "_converted", "mp4"],
    ["80 CJK characters", "映".repeat(80), "_converted", "mp4"],
    ["four-byte characters", "🎬".repeat(70), "", "gif"],
    ["a two-byte character at the cut", "x" + "é".repeat(130), "_whatsapp", "mp4"],
  ])("%s: cut at a character boundary, with room for the back end's _999", (_name, stem, suffix, ext) => {
    const path = buildOutputPath(video(`/v/${stem}.mov`), suffix, ext, null);
    const name = path.slice("/v/converted/".length);
    const tail = `${suffix}.${ext}`;
    expect(name.endsWith(tail)).toBe(true);
    const kept = name.slice(0, name.length - tail.length);
    expect(stem.startsWith(kept)).toBe(true);
    expect(kept).not.toMatch(/[\uD800-\uDBFF]$/); // never half of a surrogate pair
    expect(bytes(name) + NUMBER_ROOM_BYTES).toBeLessThanOrEqual(MAX_FILE_NAME_BYTES);
    expect(bytes(name) + NUMBER_ROOM_BYTES).toBeGreaterThan(MAX_FILE_NAME_BYTES - 4); // only as short as needed
    expect(bytes(`${kept}${suffix}_999.${ext}`)).toBeLessThanOrEqual(MAX_FILE_NAME_BYTES);
  });

  it("leaves a name that fits as it is", () => {
    const stem = "b".repeat(MAX_FILE_NAME_BYTES - NUMBER_ROOM_BYTES - ".mp4".length);
    expect(buildOutputPath(video(`/v/${stem}.mov`), "", "mp4", null)).toBe(`/v/converted/${stem}.mp4`);
  });
});

describe("path pieces", () => {
  it.each([
    ["a.b.c", "a.b"],
    [".hidden", ".hidden"],
    ["noext", "noext"],
    ["trailing.", "trailing"],
    ["", ""],
  ])("fileStem(%j) = %j", (name, stem) => expect(fileStem(name)).toBe(stem));

  it.each([
    ["/a/b.mp4", "/a"],
    ["/b.mp4", "/"],
    ["b.mp4", null],
    ["\\b.mp4", null],
    ["/v/old\\set/b.mp4", "/v/old\\set"],
  ])("parentDir(%j) = %j", (path, dir) => expect(parentDir(path)).toBe(dir));

  it.each([
    ["/a", "x", "/a/x"],
    ["/a/", "x", "/a/x"],
    ["C:\\a\\", "x", "C:\\a\\/x"],
  ] as const)("joinPath(%j, %j) = %j", (folder, name, joined) => expect(joinPath(folder, name)).toBe(joined));

  it.each([
    ["/a/b/c.mp4", "c.mp4", "/a/b"],
    ["/v/old\\set/a\\c.mp4", "a\\c.mp4", "/v/old\\set"],
    ["C:\\a\\c.mp4", "C:\\a\\c.mp4", ""],
    ["c.mp4", "c.mp4", ""],
  ])("fileNameOf / folderOf %j", (path, name, folder) => {
    expect(fileNameOf(path)).toBe(name);
    expect(folderOf(path)).toBe(folder);
  });
});
