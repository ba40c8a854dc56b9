// The Tools menu in the real window: with no video its actions are disabled; on a real clip the three smart
// actions run real ffmpeg from their dialogs and the files they write are checked with ffprobe.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App, PATIENCE_MS, makeClip, makeHome } from "./harness.mjs";

const home = makeHome("reelmint-e2e-tools-");
const out = join(home.home, "out");

function probe(path) {
  const json = execFileSync("ffprobe", ["-v", "error", "-show_streams", "-show_format", "-of", "json", path], { encoding: "utf8" });
  const info = JSON.parse(json);
  return {
    format: info.format.format_name,
    duration: Number(info.format.duration),
    video: info.streams.find((s) => s.codec_type === "video"),
    audio: info.streams.find((s) => s.codec_type === "audio"),
  };
}

describe("the Tools menu and its smart actions", () => {
  let app;

  before(async () => {
    mkdirSync(out, { recursive: true });
    app = await App.start(home.xdg);
    const current = await app.invoke("get_settings");
    await app.invoke("update_settings", { settings: { ...current, defaultOutputFolder: out } });
    await app.execute("return window.__reelmintStores.settings.getState().refresh();");
  });
  after(async () => {
    await app?.stop();
    home.remove();
  });

  async function openAction(item) {
    await app.pick(await app.byTestId("tools-menu"), `return byTestId("tools-${item}");`, "[role=menu]");
  }

  test("without a selected video the actions are disabled", async () => {
    await app.click(await app.byTestId("tools-menu"));
    await app.byText("Select a video in the queue first.");
    for (const item of ["audio", "gif", "speed"]) {
      const el = await app.byTestId(`tools-${item}`);
      assert.equal(await app.attribute(el, "data-disabled"), "");
      assert.equal(await app.attribute(el, "title"), "Select a video first");
    }
    await app.press([], "\uE00C");
  });

  test("extract audio, make a GIF and change speed write real files", async () => {
    const clip = makeClip(join(home.home, "beach-day: 1.mp4"), { seconds: 4, size: "640x360", extra: ["-vf", "noise=alls=20:allf=t"] });
    await app.execute("return window.__reelmintStores.videos.getState().addVideos([arguments[0]]);", clip);
    await app.click(await app.byTestId("video-list-item"));

    // Extract audio as M4A at 128 kbps, mono.
    await openAction("audio");
    await app.byTestId("extract-audio-dialog");
    await app.click(await app.byTestId("audio-format-wav"));
    await app.until("return document.querySelector('[data-testid=audio-bitrate]') === null");
    await app.click(await app.byTestId("audio-format-m4a"));
    await app.click(await app.byTestId("audio-bitrate-128"));
    await app.click(await app.byTestId("audio-channels-mono"));
    assert.equal(await app.text(await app.byTestId("action-output")), join(out, "beach-day: 1.m4a"));
    await app.screenshots("tools-extract-audio");
    await app.click(await app.byTestId("extract-audio-dialog-primary"));
    await app.byText("Audio extracted", 5 * PATIENCE_MS);
    await app.until("return document.querySelector('[data-testid=extract-audio-dialog]') === null");
    const audio = probe(join(out, "beach-day: 1.m4a"));
    assert.equal(audio.video, undefined);
    assert.equal(audio.audio.codec_name, "aac");
    assert.equal(audio.audio.channels, 1);
    assert.ok(Math.abs(audio.duration - 4) < 0.3, `audio lasts ${audio.duration}`);

    // A GIF 320 pixels wide at 10 fps.
    await openAction("gif");
    await app.byTestId("make-gif-dialog");
    await app.click(await app.byTestId("gif-width-320"));
    await app.click(await app.byTestId("gif-fps-10"));
    // The size comes from a sample GIF the back end makes of the clip with these choices.
    const shown = await app.until(
      "const t = document.querySelector('[data-testid=gif-estimate]').textContent; return /~[\\d.]+ [KM]B$/.test(t) && t;",
      5 * PATIENCE_MS,
    );
    await app.screenshots("tools-make-gif");
    await app.click(await app.byTestId("make-gif-dialog-primary"));
    await app.byText("GIF created", 5 * PATIENCE_MS);
    const gif = probe(join(out, "beach-day: 1.gif"));
    const [, amount, unit] = /~([\d.]+) ([KM]B)$/.exec(shown);
    const ratio = (Number(amount) * (unit === "KB" ? 1024 : 1048576)) / statSync(join(out, "beach-day: 1.gif")).size;
    assert.ok(ratio > 0.5 && ratio < 2, `${shown} for a GIF of ${statSync(join(out, "beach-day: 1.gif")).size} bytes`);
    assert.equal(gif.video.codec_name, "gif");
    assert.equal(gif.video.width, 320);
    assert.equal(gif.video.r_frame_rate, "10/1");

    // Twice as fast with the sound kept: half as long, both streams there.
    await openAction("speed");
    await app.byTestId("change-speed-dialog");
    await app.click(await app.byTestId("speed-2"));
    assert.equal(await app.text(await app.byTestId("speed-duration")), "New duration: 2.0s (from 4.0s)");
    assert.equal(await app.text(await app.byTestId("action-output")), join(out, "beach-day: 1_2x.mp4"));
    await app.screenshots("tools-change-speed");
    await app.click(await app.byTestId("change-speed-dialog-primary"));
    await app.byText("Speed change complete", 5 * PATIENCE_MS);
    const fast = probe(join(out, "beach-day: 1_2x.mp4"));
    assert.ok(Math.abs(fast.duration - 2) < 0.3, `sped-up clip lasts ${fast.duration}`);
    assert.ok(fast.video);
    assert.equal(fast.audio?.codec_name, "aac");
  });

  test("the user's own files at the names stay as they were: the dialogs show and write the next free names", async () => {
    const clip = makeClip(join(home.home, "clip.mp4"), { seconds: 2 });
    const users = { "clip.wav": "the user's own recording", "clip.gif": "the user's own animation" };
    for (const [name, content] of Object.entries(users)) writeFileSync(join(out, name), content);
    const sums = () => Object.keys(users).map((name) => createHash("sha256").update(readFileSync(join(out, name))).digest("hex"));
    const before = sums();
    await app.execute("return window.__reelmintStores.videos.getState().addVideos([arguments[0]]);", clip);
    await app.execute(
      "const s = window.__reelmintStores.videos.getState(); s.selectVideo(s.videos.find((v) => v.filename === 'clip.mp4').id, 'replace');",
    );

    await openAction("audio");
    await app.click(await app.byTestId("audio-format-wav"));
    await app.until(`return document.querySelector('[data-testid=action-output]')?.textContent === ${JSON.stringify(join(out, "clip_2.wav"))};`);
    await app.click(await app.byTestId("extract-audio-dialog-primary"));
    await app.byText("Saved as clip_2.wav", 5 * PATIENCE_MS);
    await app.until("return document.querySelector('[data-testid=extract-audio-dialog]') === null");
    assert.equal(probe(join(out, "clip_2.wav")).audio.codec_name, "pcm_s16le");

    await openAction("gif");
    await app.until(`return document.querySelector('[data-testid=action-output]')?.textContent === ${JSON.stringify(join(out, "clip_2.gif"))};`);
    await app.click(await app.byTestId("make-gif-dialog-primary"));
    await app.byText("Saved as clip_2.gif", 5 * PATIENCE_MS);
    assert.equal(probe(join(out, "clip_2.gif")).video.codec_name, "gif");

    assert.deepEqual(sums(), before);
    assert.deepEqual(
      readdirSync(out).filter((n) => n.startsWith("clip")).sort(),
      ["clip.gif", "clip.wav", "clip_2.gif", "clip_2.wav"],
    );
  });

  test("a failed action shows its message and keeps the dialog open with it", async () => {
    const silent = makeClip(join(home.home, "silent.mp4"), { seconds: 2, audio: false });
    await app.execute("return window.__reelmintStores.videos.getState().addVideos([arguments[0]]);", silent);
    await app.execute(
      "const s = window.__reelmintStores.videos.getState(); s.selectVideo(s.videos.find((v) => v.filename === 'silent.mp4').id, 'replace');",
    );
    await openAction("audio");
    await app.byText("This video has no audio track. Nothing to extract.");
    assert.equal(await app.execute("return document.querySelector('[data-testid=extract-audio-dialog-primary]').disabled;"), true);
    await app.click(await app.byRole("button", "Cancel"));

    // Speed 0.25 on a clip whose file has gone: ffmpeg fails and the dialog says why, the cause first, in ffmpeg's
    // own line naming the file; the whole of ffmpeg's output waits behind "Details".
    execFileSync("rm", [silent]);
    await openAction("speed");
    await app.click(await app.byTestId("speed-0.25"));
    assert.equal(await app.execute("return document.querySelector('[data-testid=speed-keep-audio]').disabled;"), true);
    await app.click(await app.byTestId("change-speed-dialog-primary"));
    const box = await app.byTestId("change-speed-dialog-error", 5 * PATIENCE_MS);
    assert.equal(await app.text(await app.byTestId("error-summary")), `${silent}: No such file or directory`);
    assert.doesNotMatch(await app.text(box), /ffmpeg version|exited with code/);
    assert.ok(!existsSync(join(out, "silent_0.25x.mp4")));
    await app.screenshots("tools-change-speed-error");
    await app.click(await app.byRole("button", "Details"));
    const details = await app.text(await app.byTestId("error-details"));
    assert.match(details, /^ffmpeg exited with code 1: /);
    assert.match(details, /ffmpeg version/);
    assert.ok(details.trimEnd().endsWith(`${silent}: No such file or directory`), details);
    await app.screenshots("tools-change-speed-error-details");
    await app.click(await app.byRole("button", "Cancel"));
    await openAction("speed");
    await app.byTestId("change-speed-dialog-error");
    await app.click(await app.byRole("button", "Cancel"));
  });
});
