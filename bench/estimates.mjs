// The estimates the page shows against what the conversions then do, in the real window with the real back end and
// ffmpeg. For each clip of the table (a still picture, real motion, noise, VP9, H.265 at 480p, two-pass, Copy, a clip
// shorter than the 10-second sample as VP9 and as a Copy, and a 3-minute Copy) the
// manual editor is given the settings, the conversion time and output size it shows are read once the clip's own
// sample is in, the clip is converted, and the real time (the job's start to its finish) and size are put beside
// them. Then four GIFs are made from the Tools menu, each after reading the size the dialog shows. The raw figures
// are ffmpeg's own work under the queue: the ratios are real ÷ shown.
//
// Goals: every conversion's real time inside the shown range or within 1.5× of its middle; every GIF within 2× of
// its shown size. The machine's load average is printed beside each row: the figures mean most on a quiet machine.
//
// Run by the `estimates` script in the build's bench folder (bench/run.sh estimates), on a virtual display.

import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdirSync, statSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { App, makeHome, sleep } from "../tests/e2e/harness.mjs";

const home = makeHome("reelmint-bench-estimates-");
const out = join(home.home, "out");
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

/** Writes a clip with ffmpeg from lavfi sources: `video` is the filter graph ("{d}" its length), `codec` the encoder arguments. */
function clip(name, video, seconds, codec = ["-c:v", "libx264", "-preset", "veryfast", "-crf", "20"], audio = ["-c:a", "aac"]) {
  const path = join(home.home, name);
  execFileSync("ffmpeg", [
    "-v", "error", "-y",
    "-f", "lavfi", "-i", video.replace("{d}", String(seconds)),
    "-f", "lavfi", "-i", `sine=frequency=330:beep_factor=3:duration=${seconds}`,
    "-pix_fmt", "yuv420p", ...codec, ...audio, "-shortest", path,
  ]);
  return path;
}

// A moving test picture with film grain: something an encoder has to work for, not a flat pattern.
const moving = (size, rate = 30) => `testsrc2=size=${size}:rate=${rate}:duration={d},noise=alls=6:allf=t`;

const load = () => loadavg().map((l) => l.toFixed(1)).join(" ");
const seconds = (text) => {
  const parts = [...text.matchAll(/(\d+)([hms])/g)];
  return parts.reduce((sum, [, n, unit]) => sum + Number(n) * { h: 3600, m: 60, s: 1 }[unit], 0);
};
/** The two ends of a shown range ("under 1s" starts at 0). */
const range = (text) => {
  const under = /^under (.+)$/.exec(text);
  if (under) return { min: 0, max: seconds(under[1]) };
  const [min, max] = text.split(" to ").map(seconds);
  return { min, max };
};
/** A shown size ("~12.3 MB (sampled)", "45.0 MB", "~920 KB") in bytes. */
const bytes = (text) => {
  const m = /([\d.]+) (KB|MB)/.exec(text);
  return m ? Number(m[1]) * (m[2] === "KB" ? 1024 : 1048576) : NaN;
};
const mb = (b) => `${(b / 1048576).toFixed(1)} MB`;

let app;

async function waitFor(check, what, timeoutMs = 1800000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

async function tap(element) {
  await app.execute("arguments[0].scrollIntoView({ block: 'center', inline: 'nearest' });", element);
  await app.click(element);
}

async function pickVideo(filename) {
  await tap(
    await app.element(
      `return [...document.querySelectorAll('[data-testid=video-list-item]')].find((el) => el.querySelector('[title="${filename}"]'))?.querySelector('button') ?? null;`,
    ),
  );
  await app.until(`return document.querySelector('[data-testid=editor-title]')?.textContent === ${JSON.stringify(filename)};`);
}

/** Applies a preset from the bar; a pick lost while the list was opening is made again. */
async function applyPreset(id, codec) {
  for (let attempt = 1; ; attempt++) {
    await tap(await app.byTestId("preset-select"));
    await tap(await app.byTestId(`preset-select-${id}`));
    await app.until("return document.querySelector('[role=listbox]') === null");
    const shown = (await app.text(await app.byTestId("video-codec"))).trim();
    if (shown === codec) return;
    if (attempt === 3) throw new Error(`the preset did not apply: codec ${shown}, not ${codec}`);
  }
}

/** A preset of the page's own form, from a built-in one with the given parts changed. */
async function savePreset(name, video, audio = {}, container = undefined) {
  const base = (await app.invoke("list_presets")).find((p) => p.name === "Original Quality (H.264)");
  const preset = {
    ...base,
    id: randomUUID(),
    name,
    isBuiltin: false,
    video: { ...base.video, ...video },
    audio: { ...base.audio, ...audio },
    container: container ?? base.container,
  };
  return (await app.invoke("save_preset", { preset })).id;
}

async function convertedJob(videoId, before) {
  return waitFor(async () => {
    const job = (await app.invoke("list_jobs")).find((j) => j.videoId === videoId && !before.has(j.id));
    if (job?.status === "failed") throw new Error(`conversion failed: ${job.error}`);
    return job?.status === "completed" && job;
  }, "the conversion");
}

const rows = [];
const gifs = [];

try {
  mkdirSync(out, { recursive: true });
  console.log(`making the clips (load ${load()})`);
  const still = clip("still 1080p.mp4", "smptebars=size=1920x1080:rate=30:duration={d}", 30);
  const motion = clip("motion 1080p.mp4", moving("1920x1080"), 30);
  const noise = clip("noise 720p.mp4", "color=c=gray:size=1280x720:rate=30:duration={d},noise=alls=60:allf=t+u", 30, ["-c:v", "libx264", "-preset", "ultrafast", "-crf", "18"]);
  const webm = clip("vp9 720p.webm", moving("1280x720"), 30, ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "1100k"], ["-c:a", "libopus"]);
  const portrait = clip("phone 1080x1920.mp4", moving("1080x1920"), 20);
  const small = clip("long 360p.mp4", moving("640x360"), 90);
  const tiny = clip("short 576p.mp4", moving("720x576", 25), 0.4);
  const long = clip("long 480p.mp4", moving("854x480"), 180);

  app = await App.start(home.xdg);
  const settings = await app.invoke("get_settings");
  await app.invoke("update_settings", { settings: { ...settings, defaultOutputFolder: out, skipConvertConfirm: true } });
  const videos = {};
  for (const path of [still, motion, noise, webm, portrait, small, tiny, long]) {
    const video = await app.invoke("add_video", { path });
    await app.invoke("set_video_skip_preview", { id: video.id, skipPreview: true });
    videos[video.filename] = video;
  }
  await app.invoke("set_video_trim", { id: videos["long 360p.mp4"].id, trim: { startSeconds: 30, endSeconds: 42 } });
  await app.execute("location.reload();");
  await app.until("return document.readyState === 'complete' && document.querySelectorAll('[data-testid=video-list-item]').length === 8", 60000);

  const builtin = Object.fromEntries((await app.invoke("list_presets")).map((p) => [p.name, p.id]));
  const vp9 = await savePreset("Bench VP9", { codec: "VP9", qualityMode: { type: "crf", value: 31 } }, { codec: "opus", bitrateKbps: 128 }, "webm");
  const table = [
    ["stationary", "still 1080p.mp4", "H.264 CRF 18", builtin["Original Quality (H.264)"], "H264"],
    ["real motion", "motion 1080p.mp4", "H.264 CRF 18", builtin["Original Quality (H.264)"], "H264"],
    ["noise", "noise 720p.mp4", "H.264 CRF 28", builtin["Compress Heavily (H.264)"], "H264"],
    ["VP9", "vp9 720p.webm", "VP9 CRF 31 WebM", vp9, "VP9"],
    ["H.265 480p", "motion 1080p.mp4", "H.265 CRF 24 480p", await savePreset("Bench H.265 480p", { codec: "H265", qualityMode: { type: "crf", value: 24 }, resolution: { type: "presetHeight", height: 480 } }), "H265"],
    ["two-pass", "motion 1080p.mp4", "H.264 two-pass 4000 kbps", await savePreset("Bench two-pass", { qualityMode: { type: "twoPass", targetKbps: 4000 } }), "H264"],
    ["Copy", "motion 1080p.mp4", "Copy (remux)", builtin["Copy (Remux Only)"], "Copy (Remux)"],
    ["shorter than the sample: VP9", "short 576p.mp4", "VP9 CRF 31 WebM", vp9, "VP9"],
    ["shorter than the sample: Copy", "short 576p.mp4", "Copy (remux)", builtin["Copy (Remux Only)"], "Copy (Remux)"],
    ["3-minute Copy", "long 480p.mp4", "Copy (remux)", builtin["Copy (Remux Only)"], "Copy (Remux)"],
  ];
  // the page reads the presets saved here when it loads
  await app.execute("location.reload();");
  await app.until("return document.readyState === 'complete' && document.querySelectorAll('[data-testid=video-list-item]').length === 8", 60000);

  for (const [label, filename, settingsText, presetId, codec] of table) {
    const loadBefore = load();
    await pickVideo(filename);
    await tap(await app.byTestId("mode-manual"));
    await applyPreset(presetId, codec);
    const settled = Date.now();
    const shownTime = await waitFor(
      () => app.execute("const el = document.querySelector('[data-testid=estimate-time] [data-source=sample]'); return el && el.textContent;"),
      "the sampled time",
    );
    // How long the page waited for its sample (the answer to one call): more than ten seconds for a slow clip.
    const sampledAfter = (Date.now() - settled) / 1000;
    const shownSize = (await app.text(await app.byTestId("estimate-size"))).trim();
    const before = new Set((await app.invoke("list_jobs")).map((j) => j.id));
    await tap(await app.byTestId("convert-now"));
    const job = await convertedJob(videos[filename].id, before);
    const real = (Date.parse(job.finishedAt) - Date.parse(job.startedAt)) / 1000;
    const size = statSync(job.outputPath).size;
    const shown = range(shownTime);
    const middle = (shown.min + shown.max) / 2;
    const inside = shown.min <= real && real <= shown.max;
    const ok = inside || (real <= 1.5 * middle && real >= middle / 1.5);
    rows.push({ label, filename, settingsText, shownTime, shownSize, real, size, middle, inside, ok, sizeRatio: size / bytes(shownSize), loadBefore, loadAfter: load() });
    console.log(`${label}: shown "${shownTime}", ${shownSize} (sampled ${sampledAfter.toFixed(1)} s after the settings); real ${real.toFixed(1)} s, ${mb(size)} (load ${loadBefore} → ${load()})`);
  }

  const gifTable = [
    ["vertical 480 px 12 fps", "phone 1080x1920.mp4", 480, 12, "standard"],
    ["1080p 720 px 12 fps high", "motion 1080p.mp4", 720, 12, "high"],
    ["360p 12 s trim, tiny 480 px 12 fps", "long 360p.mp4", 480, 12, "tiny"],
    ["VP9 720p 320 px 10 fps", "vp9 720p.webm", 320, 10, "standard"],
  ];
  for (const [label, filename, width, fps, quality] of gifTable) {
    const loadBefore = load();
    await pickVideo(filename);
    await tap(await app.byTestId("tools-menu"));
    await tap(await app.byTestId("tools-gif"));
    await app.byTestId("make-gif-dialog");
    for (const id of [`gif-width-${width}`, `gif-fps-${fps}`, `gif-quality-${quality}`]) await app.click(await app.byTestId(id));
    const shown = await app.until(
      "const t = document.querySelector('[data-testid=gif-estimate]').textContent; return /~[\\d.]+ [KM]B$/.test(t) && t.replace('Estimated size: ', '');",
      300000,
    );
    const path = (await app.text(await app.byTestId("action-output"))).trim();
    await app.click(await app.byTestId("make-gif-dialog-primary"));
    await app.until("return document.querySelector('[data-testid=make-gif-dialog]') === null", 600000);
    const size = statSync(path).size;
    const ratio = size / bytes(shown);
    gifs.push({ label, shown, size, ratio, loadBefore, loadAfter: load() });
    console.log(`GIF ${label}: shown ${shown}; real ${mb(size)} (load ${loadBefore} → ${load()})`);
    await app.execute("document.querySelectorAll('[aria-label=Dismiss]').forEach((b) => b.click());");
  }

  console.log("\nconversion time and size: shown against real");
  console.log("row | settings | shown time | real time | real ÷ middle | inside | shown size | real size | real ÷ shown size | load before → after");
  for (const r of rows) {
    console.log(
      [r.label, r.settingsText, r.shownTime, `${r.real.toFixed(1)} s`, (r.real / r.middle).toFixed(2), r.inside ? "yes" : "no", r.shownSize, mb(r.size), r.sizeRatio.toFixed(2), `${r.loadBefore} → ${r.loadAfter}`].join(" | "),
    );
  }
  console.log(`goal (real inside the range or within 1.5× of its middle): ${rows.filter((r) => r.ok).length} of ${rows.length} rows`);
  console.log("\nGIF size: shown against real");
  console.log("case | shown | real | real ÷ shown | load before → after");
  for (const g of gifs) console.log([g.label, g.shown, mb(g.size), g.ratio.toFixed(2), `${g.loadBefore} → ${g.loadAfter}`].join(" | "));
  console.log(`goal (within 2×): ${gifs.filter((g) => g.ratio <= 2 && g.ratio >= 0.5).length} of ${gifs.length} cases`);
} finally {
  await app?.stop();
  home.remove();
}
