// Send-to with the sources people bring: a phone's portrait clip, a camera's H.264 with PCM sound, a small 720p
// VP9 download, a clip longer than a destination allows. The tiles, the summary and the warning say what the
// conversions then do; every output is converted by the real back end and checked with ffprobe. The manual
// editor's Copy follows the same rule, and a forced hardware encoder this machine lacks falls back to software.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App, makeClip, makeHome, sleep } from "./harness.mjs";
import { pickOption, toasts } from "./viewHelpers.mjs";

const home = makeHome("reelmint-e2e-sendto-sources-");
const clips = join(home.home, "clips");
const out = join(home.home, "out");
const MIB = 1048576;

function probe(path) {
  const info = JSON.parse(
    execFileSync("ffprobe", ["-v", "error", "-show_streams", "-show_format", "-of", "json", path], { encoding: "utf8" }),
  );
  const video = info.streams.find((s) => s.codec_type === "video");
  return {
    video,
    audio: info.streams.find((s) => s.codec_type === "audio"),
    size: `${video.width}x${video.height}`,
    // ffprobe leaves the sample aspect out, or says 0:1, when the stream does not set one: square pixels.
    squarePixels: !video.sample_aspect_ratio || ["1:1", "0:1"].includes(video.sample_aspect_ratio),
    duration: Number(info.format.duration),
  };
}

/** Width and height of the picture inside a frame's black bars, as ffmpeg's crop detection finds it. */
function pictureIn(path) {
  const run = spawnSync("ffmpeg", ["-hide_banner", "-i", path, "-vf", "cropdetect=limit=30:round=2", "-f", "null", "-"], { encoding: "utf8" });
  return [...run.stderr.matchAll(/crop=(\d+):(\d+)/g)].at(-1).slice(1).map(Number);
}

/** A file's streams as "type codec". */
function streamsOf(path) {
  const info = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_streams", "-of", "json", path], { encoding: "utf8" }));
  return info.streams.map((s) => `${s.codec_type} ${s.codec_name}`);
}

const textOf = async (app, testId) => (await app.text(await app.byTestId(testId))).trim();

/**
 * A real click, after bringing the element into the middle of its scrolling pane (WebDriver scrolls the window, not
 * the editor's own column).
 */
async function tap(app, element) {
  await app.execute("arguments[0].scrollIntoView({ block: 'center', inline: 'nearest' });", element);
  await app.click(element);
}

/** Clicks the video's row in the queue sidebar and waits for the editor to show it. */
async function showVideo(app, filename) {
  const row = await app.element(
    `return [...document.querySelectorAll('[data-testid=video-list-item]')].find((el) => el.querySelector('[title="${filename}"]'))?.querySelector('button') ?? null;`,
  );
  await tap(app, row);
  await app.until(`return document.querySelector('[data-testid=editor-title]')?.textContent === ${JSON.stringify(filename)};`);
  await app.byTestId("sendto-panel");
}

/** Clicks each tile given, in order; every tile is left unpicked first. */
async function pick(app, ids) {
  for (const id of ids) {
    await tap(app, await app.byTestId(`dest-${id}`));
    await app.until(`return document.querySelector('[data-testid="dest-${id}"]').getAttribute('aria-checked') === 'true';`);
  }
}

/** The tags shown on the tiles: destination id → tag text. */
function tags(app) {
  return app.execute(
    "return Object.fromEntries([...document.querySelectorAll('[data-testid^=dest-remux-]')].map((e) => [e.dataset.testid.slice('dest-remux-'.length), e.textContent]));",
  );
}

/** Presses Convert and waits until the jobs it queued have all finished; gives the new jobs by preset name. */
async function convert(app, count) {
  const before = new Set((await app.invoke("list_jobs")).map((j) => j.id));
  await tap(app, await app.byTestId("sendto-convert-button"));
  const deadline = Date.now() + 600000;
  for (;;) {
    const jobs = (await app.invoke("list_jobs")).filter((j) => !before.has(j.id));
    if (jobs.length === count && jobs.every((j) => ["completed", "failed", "cancelled"].includes(j.status))) {
      for (const j of jobs) assert.equal(j.status, "completed", `${j.presetSnapshot.name}: ${j.error}`);
      return Object.fromEntries(jobs.map((j) => [j.presetSnapshot.name, j]));
    }
    assert.ok(Date.now() < deadline, `jobs still running: ${jobs.map((j) => `${j.presetSnapshot.name} ${j.status}`)}`);
    await sleep(1000);
  }
}

/** Unpicks every picked tile, so the next test starts from none. */
async function unpickAll(app) {
  const picked = await app.execute(
    "return [...document.querySelectorAll('[data-testid^=dest-][aria-checked=true]')].map((e) => e.dataset.testid);",
  );
  for (const id of picked) await tap(app, await app.byTestId(id));
  await app.until("return document.querySelector('[data-testid^=dest-][aria-checked=true]') === null;");
}

describe("send to, from the sources people bring", () => {
  let app;

  before(async () => {
    mkdirSync(clips, { recursive: true });
    mkdirSync(out, { recursive: true });
    makeClip(join(clips, "phone.mp4"), { seconds: 3, size: "1080x1920" });
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=4", "-f", "lavfi",
      "-i", "sine=frequency=440:sample_rate=48000:duration=4", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
      "-c:a", "pcm_s16le", "-shortest", join(clips, "camera.mov")]);
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=20", "-f", "lavfi",
      "-i", "sine=frequency=440:duration=20", "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "1200k",
      "-c:a", "libopus", "-shortest", join(clips, "download.webm")]);
    makeClip(join(clips, "long.mp4"), { seconds: 90, size: "320x240", rate: 10 });
    makeClip(join(clips, "short.mp4"), { seconds: 2 });
    // A DVD-style picture: stored 720x576, shown 16:9. Black with a grey picture area, so that crop detection finds
    // the picture inside a letterboxed frame.
    makeClip(join(clips, "dvd.mp4"), { seconds: 2, size: "720x576", extra: ["-vf", "drawbox=c=gray:t=fill,setsar=64/45"] });
    makeClip(join(clips, "ten-bit.mp4"), { seconds: 2, size: "1280x720", extra: ["-pix_fmt", "yuv420p10le"] });
    makeClip(join(clips, "wide.mp4"), { seconds: 2, size: "1920x800" });
    writeFileSync(join(clips, "en.srt"), "1\n00:00:00,000 --> 00:00:01,500\nHello\n");
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=2",
      "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-f", "lavfi", "-i", "sine=frequency=660:duration=2",
      "-i", join(clips, "en.srt"), "-i", join(clips, "en.srt"), "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-map", "4",
      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-c:s:0", "srt", "-c:s:1", "ass",
      "-shortest", join(clips, "film.mkv")]);

    app = await App.start(home.xdg);
    const current = await app.invoke("get_settings");
    await app.invoke("update_settings", {
      settings: { ...current, defaultOutputFolder: out, parallelJobs: 2, skipConvertConfirm: true },
    });
    await app.execute("return window.__reelmintStores.settings.getState().refresh();");
    const names = ["phone.mp4", "camera.mov", "download.webm", "long.mp4", "short.mp4", "dvd.mp4", "ten-bit.mp4", "wide.mp4", "film.mkv"];
    await app.execute("return window.__reelmintStores.videos.getState().addVideos(arguments[0]);", names.map((n) => join(clips, n)));
    await app.until(`return document.querySelectorAll('[data-testid=video-list-item]').length === ${names.length};`);
  });
  after(async () => {
    await app?.stop();
    home.remove();
  });

  test("a portrait phone clip keeps its shape: 720p is 720 wide, no tile enlarges it", async () => {
    await showVideo(app, "phone.mp4");
    // 1080 lines on its shorter side: it already fits the 1080p destinations, not the 720p ones.
    assert.deepEqual(await tags(app), { imessage: "remux", youtube: "remux", web: "remux" });
    await pick(app, ["whatsapp", "tiktok"]);
    // Already 9:16: no fit to choose.
    assert.equal(await app.execute("return document.querySelector('[data-testid=aspect-fit]');"), null);
    assert.match(await textOf(app, "sendto-summary"), /^Will produce 2 files \(~\d+ MB total\): phone_whatsapp\.mp4, phone_tiktok\.mp4$/);
    await app.screenshots("sendto-portrait");

    const jobs = await convert(app, 2);
    const cases = [
      ["WhatsApp", "phone_whatsapp.mp4", "720x1280"],
      ["TikTok", "phone_tiktok.mp4", "1080x1920"],
    ];
    for (const [name, file, size] of cases) {
      assert.equal(jobs[name].outputPath, join(out, file));
      const info = probe(join(out, file));
      assert.equal(info.size, size, name);
      assert.ok(info.squarePixels, `${name} has sample aspect ${info.video.sample_aspect_ratio}`);
      assert.ok(Math.abs(info.duration - 3) < 0.3, `${name} lasts ${info.duration}`);
    }
    await unpickAll(app);
  });

  test("a camera clip's PCM sound is encoded for MP4 while its picture is copied", async () => {
    await showVideo(app, "camera.mov");
    const shown = await tags(app);
    // The H.264 picture fits every 720p-or-larger MP4 destination; its PCM sound fits none of them.
    for (const id of ["whatsapp", "discord", "imessage", "email", "youtube", "web", "slack"]) assert.equal(shown[id], "remux video", id);
    assert.equal(Object.values(shown).includes("remux"), false);
    assert.match(
      await app.attribute(await app.byTestId("dest-remux-whatsapp"), "title"),
      /^The video already fits and is copied unchanged; its PCM audio can't go in MP4 and is encoded to AAC$/,
    );
    await pick(app, ["whatsapp", "youtube"]);
    await app.screenshots("sendto-pcm");

    const jobs = await convert(app, 2);
    for (const [name, file] of [["WhatsApp (Remux video)", "camera_whatsapp.mp4"], ["YouTube (Remux video)", "camera_youtube.mp4"]]) {
      assert.equal(jobs[name].presetSnapshot.video.codec, "Copy", name);
      const info = probe(join(out, file));
      assert.equal(info.video.codec_name, "h264", name);
      assert.equal(info.size, "1280x720", name);
      assert.equal(info.audio?.codec_name, "aac", name);
      assert.ok(Math.abs(info.duration - 4) < 0.3, `${name} lasts ${info.duration}`);
    }
    await unpickAll(app);
  });

  test("a small 720p download stays 720p, and a big cap asks only for what 720p needs", async () => {
    await showVideo(app, "download.webm");
    assert.deepEqual(await tags(app), {});
    await pick(app, ["imessage"]);
    const line = await textOf(app, "sendto-convert-line");
    const shownMb = Number(/^Single destination · ~(\d+) MB$/.exec(line)?.[1]);
    assert.ok(shownMb > 0, line);
    assert.match(await textOf(app, "sendto-summary"), new RegExp(`^Will produce download_imessage\\.mp4 \\(~${shownMb} MB\\)\\.$`));

    const jobs = await convert(app, 1);
    assert.deepEqual(jobs.iMessage.presetSnapshot.video.qualityMode, { type: "twoPass", targetKbps: 1200 });
    const path = join(out, "download_imessage.mp4");
    const info = probe(path);
    assert.equal(info.size, "1280x720");
    assert.ok(info.squarePixels, `sample aspect ${info.video.sample_aspect_ratio}`);
    const realMb = statSync(path).size / MIB;
    // What was shown is what came out (the guess is rounded to whole megabytes), far under the 100 MB cap.
    assert.ok(Math.abs(realMb - shownMb) <= Math.max(0.75, shownMb * 0.25), `shown ~${shownMb} MB, came out ${realMb.toFixed(2)} MB`);
    console.log(`iMessage of a 20 s 720p VP9 clip: shown ~${shownMb} MB, came out ${realMb.toFixed(2)} MB`);
    await unpickAll(app);
  });

  test("a 90 s clip sent to Reels comes out 60 s, as the warning says", async () => {
    await showVideo(app, "long.mp4");
    await pick(app, ["instagram_reels"]);
    const warning = await textOf(app, "sendto-duration-warning");
    assert.match(warning, /^Instagram Reels only allows up to 60s\. Trim the video first or the rest will be skipped\./);
    assert.match(warning, /Use first 60s$/);
    await app.screenshots("sendto-duration");

    await convert(app, 1);
    const info = probe(join(out, "long_instagram_reels.mp4"));
    assert.ok(Math.abs(info.duration - 60) < 0.5, `Reels output lasts ${info.duration}`);
    // 320x240 letterboxed into 9:16 without enlarging the picture: a 320-wide frame.
    assert.equal(info.size, "320x568");
    assert.ok(info.squarePixels, `sample aspect ${info.video.sample_aspect_ratio}`);
    await unpickAll(app);
  });

  test("a DVD picture is 16:9 as shown: no fit for YouTube, and a letterboxed Shorts keeps 16:9", async () => {
    await showVideo(app, "dvd.mp4");
    // 576 lines fit a 720p destination as they are: a copy, whose pixels stay as the source has them.
    assert.match(await app.attribute(await app.byTestId("dest-remux-whatsapp"), "title"), /Its pixels stay 64:45, as the source has them/);
    await pick(app, ["youtube", "youtube_shorts"]);
    // Only Shorts has a frame of its own to fit the 16:9 picture into.
    const rows = await app.execute("return [...document.querySelectorAll('[data-testid^=fit-][data-testid$=-letterbox]')].map((e) => e.dataset.testid);");
    assert.deepEqual(rows, ["fit-youtube_shorts-letterbox"]);
    await unpickAll(app);
    await pick(app, ["youtube_shorts"]);
    const jobs = await convert(app, 1);
    assert.equal(jobs["YouTube Shorts"].presetSnapshot.video.fitMode, "letterbox");
    const path = join(out, "dvd_youtube_shorts.mp4");
    const info = probe(path);
    // The 1024-wide picture as shown is not enlarged: a 1024-wide portrait frame.
    assert.equal(info.size, "1024x1820");
    assert.ok(info.squarePixels, `sample aspect ${info.video.sample_aspect_ratio}`);
    const [width, height] = pictureIn(path);
    assert.ok(Math.abs(width / height - 16 / 9) < 0.03, `the picture inside the bars is ${width}x${height}`);
    await unpickAll(app);
  });

  test("a 10-bit H.264 clip is encoded to 8-bit 4:2:0 for a phone, not copied", async () => {
    await showVideo(app, "ten-bit.mp4");
    assert.deepEqual(await tags(app), {});
    await pick(app, ["whatsapp"]);
    const jobs = await convert(app, 1);
    assert.equal(jobs.WhatsApp.presetSnapshot.video.codec, "H264");
    const info = probe(join(out, "ten-bit_whatsapp.mp4"));
    assert.equal(info.video.pix_fmt, "yuv420p");
    assert.equal(info.video.profile, "High");
    await unpickAll(app);
  });

  test("a 1920x800 clip gets no fit choice for YouTube, which keeps its picture", async () => {
    await showVideo(app, "wide.mp4");
    await pick(app, ["youtube"]);
    assert.equal(await app.execute("return document.querySelector('[data-testid=aspect-fit]');"), null);
    await pick(app, ["tiktok"]);
    await app.byTestId("fit-tiktok-crop");
    assert.equal(await app.execute("return document.querySelector('[data-testid^=fit-youtube-]');"), null);
    await unpickAll(app);
  });

  test("a remux keeps both sound tracks and the subtitles MP4 holds, and says which it leaves out", async () => {
    await showVideo(app, "film.mkv");
    assert.equal((await tags(app)).whatsapp, "remux");
    await pick(app, ["whatsapp"]);
    const leftOut = "ASS subtitles can't go in MP4 and will be left out.";
    assert.equal(await textOf(app, "sendto-left-out"), leftOut);
    assert.match(await app.attribute(await app.byTestId("dest-remux-whatsapp"), "title"), new RegExp(`${leftOut.replace(/\./g, "\\.")}$`));
    await app.screenshots("sendto-left-out");
    await convert(app, 1);
    const streams = streamsOf(join(out, "film_whatsapp.mp4"));
    assert.deepEqual(streams, ["video h264", "audio aac", "audio aac", "subtitle mov_text"]);
    await unpickAll(app);

    // The editor's Copy says the same before any job exists; MKV holds them all.
    await tap(app, await app.byTestId("mode-manual"));
    for (const [testId, value] of [["video-codec", "Copy"], ["audio-codec", "copy"]]) {
      const trigger = await app.byTestId(testId);
      await app.execute("arguments[0].scrollIntoView({ block: 'center', inline: 'nearest' });", trigger);
      await app.pick(trigger, `return byTestId(${JSON.stringify(`${testId}-${value}`)});`);
    }
    await tap(app, await app.byTestId("container-mp4"));
    assert.equal(await textOf(app, "container-left-out"), leftOut);
    await tap(app, await app.byTestId("container-mkv"));
    await app.until("return document.querySelector('[data-testid=container-left-out]') === null;");
    await tap(app, await app.byTestId("mode-send-to"));
  });

  test("Copy of H.264 into WebM is refused with the reason, and no job is made", async () => {
    await showVideo(app, "short.mp4");
    await tap(app, await app.byTestId("mode-manual"));
    const choose = async (testId, value) => {
      const trigger = await app.byTestId(testId);
      await app.execute("arguments[0].scrollIntoView({ block: 'center', inline: 'nearest' });", trigger);
      await app.pick(trigger, `return byTestId(${JSON.stringify(`${testId}-${value}`)});`);
    };
    // WebM first, with codecs it holds; then Copy: WebM stays chosen and can no longer be used.
    await choose("video-codec", "VP9");
    await choose("audio-codec", "opus");
    await tap(app, await app.byTestId("container-webm"));
    await choose("video-codec", "Copy");
    const reason = "H.264 video cannot be copied into WebM: choose MP4, MKV or MOV, or another video codec.";
    assert.equal(await textOf(app, "container-copy-problem"), reason);
    assert.equal(await textOf(app, "container-webm"), ".webm (incompatible)");
    await app.screenshots("editor-copy-refused");

    const jobsBefore = (await app.invoke("list_jobs")).length;
    await tap(app, await app.byTestId("skip-preview"));
    await tap(app, await app.byTestId("convert-now"));
    await app.until(`return document.querySelector('[data-testid=preview-error]')?.textContent.includes(${JSON.stringify(reason)});`);
    assert.equal((await app.invoke("list_jobs")).length, jobsBefore);

    // MP4 holds it: the reason goes, the container is offered again.
    await tap(app, await app.byTestId("container-mp4"));
    await app.until("return document.querySelector('[data-testid=container-copy-problem]') === null;");
    await tap(app, await app.byTestId("mode-send-to"));
  });

  test("a backslash is a character of a name: outputs go beside sources whose file or folder name holds one", async () => {
    // Beside each source this time, in its own "converted" folder.
    const current = await app.invoke("get_settings");
    await app.invoke("update_settings", { settings: { ...current, defaultOutputFolder: null } });
    await app.execute("return window.__reelmintStores.settings.getState().refresh();");
    mkdirSync(join(clips, "old\\set"), { recursive: true });
    const sources = [
      { path: join(clips, "a\\b.mp4"), output: join(clips, "converted", "a\\b_discord.mp4"), name: "a\\b_discord.mp4" },
      { path: join(clips, "old\\set", "trip.mp4"), output: join(clips, "old\\set", "converted", "trip_discord.mp4"), name: "trip_discord.mp4" },
    ];
    for (const source of sources) makeClip(source.path, { seconds: 2 });
    await app.execute("return window.__reelmintStores.videos.getState().addVideos(arguments[0]);", sources.map((s) => s.path));
    try {
      for (const source of sources) {
        const filename = source.path.slice(source.path.lastIndexOf("/") + 1);
        await app.until(`return window.__reelmintStores.videos.getState().videos.some((v) => v.sourcePath === ${JSON.stringify(source.path)});`);
        await app.execute(
          "const s = window.__reelmintStores.videos.getState(); s.selectVideo(s.videos.find((v) => v.sourcePath === arguments[0]).id, 'replace');",
          source.path,
        );
        await app.until(`return document.querySelector('[data-testid=editor-title]')?.textContent === ${JSON.stringify(filename)};`);
        await pick(app, ["discord"]);
        const summary = await textOf(app, "sendto-summary");
        assert.ok(summary.startsWith(`Will produce ${source.name} (`), summary);
        const jobs = await convert(app, 1);
        assert.equal(Object.values(jobs)[0].outputPath, source.output);
        const info = probe(source.output);
        assert.ok(Math.abs(info.duration - 2) < 0.3, `${source.output} lasts ${info.duration}`);
        await unpickAll(app);
      }
      // Nothing where a split at the backslash would have put it.
      assert.deepEqual(readdirSync(clips).filter((n) => n === "a" || n.startsWith("old\\set\\")), []);
    } finally {
      await app.invoke("update_settings", { settings: current });
      await app.execute("return window.__reelmintStores.settings.getState().refresh();");
    }
  });

  test("NVENC forced on a machine without it converts in software and says so", async () => {
    const detected = await app.invoke("detect_hw_accel_cmd");
    if (detected.some((b) => b.backend === "nvenc" && b.h264)) return;
    await app.press(["Control"], ",");
    await app.byTestId("settings-dialog");
    // Apple's VideoToolbox cannot exist here and is not offered.
    await app.click(await app.byTestId("forced-hw-backend"));
    await app.byRole("option", "NVENC (NVIDIA)");
    const offered = await app.execute("return [...document.querySelectorAll('[role=option]')].map((o) => o.textContent);");
    assert.deepEqual(offered, ["None (let the system choose)", "NVENC (NVIDIA)", "QSV (Intel)", "AMF (AMD)"]);
    // The list takes Escape only once it is the top layer, which it is by the time it holds the focus: drawn but not
    // yet there, the Escape closes the settings behind it.
    await app.until("return document.activeElement?.closest('[role=listbox]') != null;");
    await app.press([], "\uE00C");
    await app.until("return document.querySelector('[role=listbox]') === null");
    await pickOption(app, "forced-hw-backend", "NVENC (NVIDIA)");
    await app.press([], "\uE00C");
    await app.until("return document.querySelector('[data-testid=settings-dialog]') === null");

    // A portrait frame is always encoded (a copy would have nothing to fall back from).
    await showVideo(app, "short.mp4");
    await pick(app, ["tiktok"]);
    await convert(app, 1);
    const notice = "Saved as short_tiktok.mp4. NVENC is not available on this machine, so this was encoded in software.";
    await app.until(`return [...document.querySelectorAll('[data-testid=toast]')].some((t) => t.innerText.includes(${JSON.stringify(notice)}));`);
    assert.ok((await toasts(app)).some((t) => t.includes("Conversion complete")));
    assert.equal(probe(join(out, "short_tiktok.mp4")).video.codec_name, "h264");
    await app.screenshots("sendto-software-fallback");
  });
});
