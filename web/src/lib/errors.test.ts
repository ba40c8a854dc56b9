import { describe, expect, it } from "vitest";
import { causeLine, readableError, toAppError } from "./errors";

describe("toAppError", () => {
  it("passes a back-end error object through unchanged", () => {
    const error = { code: "notFound", message: "job not found: 7", extra: 1 };
    expect(toAppError(error)).toBe(error);
  });

  it.each([
    ["refusal text from the shell", "unknown command: x", "unknown command: x"],
    ["thrown Error", new Error("boom"), "Error: boom"],
    ["object without message", { code: "io" }, "[object Object]"],
    ["object without code", { message: "half" }, "[object Object]"],
    ["null", null, "null"],
    ["undefined", undefined, "undefined"],
    ["number", 42, "42"],
  ])("%s becomes code unknown", (_name, value, message) => {
    expect(toAppError(value)).toEqual({ code: "unknown", message });
  });
});

// Tails of real ffmpeg 5.1 runs, shortened where they only repeat.
const banner = [
  "ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026 the FFmpeg developers",
  "  built with gcc 12 (Debian 12.2.0-14+deb12u1)",
  "  configuration: --prefix=/usr --extra-version=0+deb12u1 --toolchain=hardened --enable-gpl --disable-stripping",
  "  libavutil      57. 28.100 / 57. 28.100",
].join("\n");
const diskFull = [
  "[libx264 @ 0x55e1dca5f840] using cpu capabilities: MMX2 SSE2Fast SSSE3 SSE4.2 AVX FMA3 BMI2 AVX2",
  "Output #0, mp4, to '/media/usb/clip_2x.mp4':",
  "  Stream #0:0: Video: h264 (avc1 / 0x31637661), yuv420p(progressive), 640x480, q=2-31, 50 fps",
  "Press [q] to stop, [?] for help",
  "av_interleaved_write_frame(): No space left on device",
  "    Last message repeated 13 times",
  "Error writing trailer of /media/usb/clip_2x.mp4: No space left on device",
  "frame=   76 fps= 16 q=-1.0 Lsize=       0kB time=00:00:03.00 bitrate=   0.1kbits/s dup=0 drop=71 speed=0.618x",
  "video:325kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: unknown",
  "Error closing file /media/usb/clip_2x.mp4: No space left on device",
  "Conversion failed!",
].join("\n");
const notPermitted = [
  banner,
  "  Stream #0:1[0x2](und): Audio: aac (LC), 44100 Hz, mono, fltp, 69 kb/s (default)",
  "      handler_name    : SoundHandler",
  "/srv/locked/o.mp4: Operation not permitted",
].join("\n");
const oddWidth = [
  "Press [q] to stop, [?] for help",
  "[libx264 @ 0x5556df502a40] width not divisible by 2 (641x480)",
  "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0 - maybe incorrect parameters such as bit_rate, rate, width or height",
  "Conversion failed!",
].join("\n");
const truncated = [
  banner,
  "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55b17377b840] moov atom not found",
  "/home/me/clip.mp4: Invalid data found when processing input",
].join("\n");

describe("causeLine", () => {
  it.each([
    ["a full disk names the file it could not finish", diskFull, "Error writing trailer of /media/usb/clip_2x.mp4: No space left on device"],
    ["a refused write names the file", notPermitted, "/srv/locked/o.mp4: Operation not permitted"],
    ["an encoder's own complaint beats ffmpeg's closing words", oddWidth, "width not divisible by 2 (641x480)"],
    ["a damaged source names the file", truncated, "/home/me/clip.mp4: Invalid data found when processing input"],
    ["only the closing words", "Press [q] to stop, [?] for help\nConversion failed!", "Conversion failed!"],
    ["nothing that says why", `${banner}\nframe=   10 fps=0.0 q=0.0 size=0kB`, null],
  ])("%s", (_name, output, expected) => {
    expect(causeLine(output)).toBe(expected);
  });
});

describe("readableError", () => {
  const ffmpeg = (code: number, tail: string) => `ffmpeg exited with code ${code}: ${tail}`;
  it.each([
    ["a conversion on a full disk", ffmpeg(1, diskFull), "Error writing trailer of /media/usb/clip_2x.mp4: No space left on device"],
    ["a write the system refused", ffmpeg(1, notPermitted), "/srv/locked/o.mp4: Operation not permitted"],
    [
      "a source cut short ends with code 0, which is no success",
      ffmpeg(0, "output is 9.8 s long, expected 20.0 s: the source ended early (truncated file?)"),
      "Output is 9.8 s long, expected 20.0 s: the source ended early (truncated file?)",
    ],
    ["no file after a run that said it worked", ffmpeg(0, "gif output not produced"), "Gif output not produced"],
    [
      "ffmpeg that cannot start",
      ffmpeg(-1, "spawn failed: Permission denied (os error 13)"),
      "ffmpeg could not be started: Permission denied (os error 13)",
    ],
    ["ffmpeg killed without a word", ffmpeg(-1, ""), "ffmpeg was stopped before it finished"],
    ["ffmpeg failing without a word", ffmpeg(69, "frame=    1 fps=0.0"), "ffmpeg failed (exit code 69)"],
    [
      "a probe of a damaged file",
      `ffprobe failed: ${truncated}`,
      "The file could not be read: /home/me/clip.mp4: Invalid data found when processing input",
    ],
    ["a file chosen as a library folder", "invalid encoding config: /home/me/clip.mp4 is not a directory", "/home/me/clip.mp4 is not a directory"],
    [
      "a folder that cannot be made",
      "io error: cannot create the folder /home/me/clip.mp4/converted: Not a directory (os error 20)",
      "Cannot create the folder /home/me/clip.mp4/converted: Not a directory (os error 20)",
    ],
    [
      "a typed bitrate with a fraction",
      "invalid args `preset` for command `create_job`: video.qualityMode.kbps: invalid type: floating point `2500.5`, expected u32",
      "preset.video.qualityMode.kbps must be a whole number, not 2500.5",
    ],
    [
      "a number past its range",
      "invalid args `params` for command `make_gif`: width: invalid value: integer `100000000000000000000`, expected u32",
      "params.width is out of range: 100000000000000000000",
    ],
    ["a missing field", "invalid args `params` for command `make_gif`: missing field `loopForever`", "params.loopForever is missing"],
    [
      "any other refusal keeps its words",
      "invalid args `folder` for command `scan_library_folder`: invalid type: integer `7`, expected a string",
      "folder: invalid type: integer `7`, expected a string",
    ],
  ])("%s", (_name, message, summary) => {
    expect(readableError(message)).toEqual({ summary, details: message });
  });

  it.each(["video not found: 3f0c1c4e-8f39-4e8b-9a57-1b0e0b6b2a11", "ffmpeg process was cancelled", "Update failed."])(
    "a message that is already plain has no details: %s",
    (message) => {
      expect(readableError(message)).toEqual({ summary: message, details: null });
    },
  );
});
