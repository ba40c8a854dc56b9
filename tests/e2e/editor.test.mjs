// The manual editor in the real window: a selected video's settings, the preset bar and its save dialog, the trim
// slider and fields, the preview beside the source, the conversion confirmation, Convert All, the estimates
// measured against a real conversion, and sources whose names are too long to take a suffix.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { App, PATIENCE_MS, makeClip, makeHome, sleep, waitFor } from "./harness.mjs";

/** Adds the files through the back end and reloads the page so it lists them. */
async function addVideos(app, paths) {
  for (const path of paths) await app.invoke("add_video", { path });
  await app.reload();
  await app.until(`return document.querySelectorAll('[data-testid=video-list-item]').length === ${paths.length}`);
}

/** Clicks a video in the queue sidebar; with `ctrl` the click adds it to the selection. */
async function pickVideo(app, filename, { ctrl = false } = {}) {
  const button = await app.element(
    `return [...document.querySelectorAll('[data-testid=video-list-item]')].find((el) => el.querySelector('[title="${filename}"]'))?.querySelector('button') ?? null;`,
  );
  if (!ctrl) return tap(app, button);
  await app.click(button, { holding: "Control" });
}

/**
 * A real click, after bringing the element into the middle of its scrolling pane (WebDriver scrolls the window, not
 * the editor's own scrolling column).
 */
async function tap(app, element) {
  await ready(app, element);
  await app.click(element);
}

// A notice lying over the element's centre.
const UNDER_NOTICE = `const r = arguments[0].getBoundingClientRect();
  return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('[data-testid=toast], [data-testid=toast-fold]') != null;`;

/** Makes a control ready for a click, as a user would: enabled, in view, no notice over it. */
async function ready(app, element) {
  // a button disabled while its panel is busy (a preview still reading its size, a sample estimate running for minutes
  // on a loaded machine) is waited for, as a user would
  await waitFor(() => app.execute("return !arguments[0].disabled;", element), "the control to be enabled", 5 * PATIENCE_MS);
  await app.execute("arguments[0].scrollIntoView({ block: 'center', inline: 'nearest' });", element);
  if (await app.execute(UNDER_NOTICE, element)) {
    // a completion notice sits over the control: dismiss the notices, as a user would
    await app.execute("document.querySelectorAll('[aria-label=Dismiss]').forEach((b) => b.click());");
    await app.until(`return !(() => { ${UNDER_NOTICE} })();`, PATIENCE_MS, element);
  }
}

/** Chooses an entry of one of the kit's selects (trigger test id, entry value). */
async function choose(app, testId, value) {
  const trigger = await app.byTestId(testId);
  await ready(app, trigger);
  await app.pick(trigger, `return byTestId(${JSON.stringify(`${testId}-${value}`)});`);
}

/** Replaces a field's text the way a user does: select all, then type over it. */
async function fill(app, testId, text) {
  const field = await app.byTestId(testId);
  await tap(app, field);
  await app.press(["Control"], "a");
  if (text === "") await app.press([], "\uE003"); // Backspace
  else await app.type(field, text);
  return field;
}

/** Puts the keyboard on a slider's thumb (the keys then move it as a user's would). */
const focusThumb = (app, testId, index) =>
  app.execute(`document.querySelectorAll('[data-testid="${testId}"] [role=slider]')[${index}].focus();`);

/** Leaves the focused field, the way a click elsewhere does. */
const blur = (app) => app.execute("document.activeElement?.blur();");
const textOf = async (app, testId) => (await app.text(await app.byTestId(testId))).trim();
const valueOf = (app, testId) => app.execute(`return document.querySelector('[data-testid="${testId}"]').value;`);

async function storedVideo(app, filename) {
  return (await app.invoke("list_videos")).find((v) => v.filename === filename);
}


/** A test that leaves a picture of the window behind when it fails. */
function step(getApp, name, body) {
  test(name, async (t) => {
    try {
      await body(t);
    } catch (e) {
      const slug = name.replace(/[^a-z0-9]+/gi, "-").slice(0, 60);
      await getApp()?.screenshot(`editor-failed-${slug}.png`).catch(() => {});
      throw e;
    }
  });
}

describe("the manual editor", () => {
  const home = makeHome();
  const clips = join(home.home, "clips");
  const out = join(home.home, "out");
  let app;

  before(async () => {
    for (const dir of [clips, out]) mkdirSync(dir, { recursive: true });
    makeClip(join(clips, "alpha.mp4"), { seconds: 12 });
    makeClip(join(clips, "bravo - take 2.mp4"), { seconds: 6 });
    makeClip(join(clips, "charlie.mp4"), { seconds: 3, audio: false });
    app = await App.start(home.xdg);
    await app.invoke("update_settings", { settings: { ...(await app.invoke("get_settings")), defaultOutputFolder: out } });
    await addVideos(app, ["alpha.mp4", "bravo - take 2.mp4", "charlie.mp4"].map((n) => join(clips, n)));
  });
  after(async () => {
    await app?.stop();
    home.remove();
  });

  step(() => app, "with nothing selected the pane says so", async () => {
    await app.byText("No video selected");
    await app.byText("Send to a destination, or fine-tune the encode manually");
  });

  step(() => app, "a selected video starts from Archive (H.265) and its settings follow each edit", async () => {
    await pickVideo(app, "alpha.mp4");
    assert.equal(await textOf(app, "editor-title"), "alpha.mp4");
    const chips = await app.execute("return [...document.querySelectorAll('[data-testid=meta-chips] > *')].map((e) => e.textContent);");
    assert.deepEqual(chips.slice(0, 3), ["320×240", "12s", "H264"]);
    assert.equal(chips[4], "25.00 fps");
    assert.equal(await app.attribute(await app.byTestId("mode-send-to"), "aria-selected"), "true");
    await tap(app, await app.byTestId("mode-manual"));

    assert.equal(await textOf(app, "video-codec"), "H265");
    assert.equal(await textOf(app, "crf-caption"), "CRF 22 · High Quality");
    assert.equal(await textOf(app, "audio-bitrate"), "192 kbps");
    assert.equal(await app.attribute(await app.byTestId("container-mp4"), "aria-checked"), "true");
    assert.equal(await textOf(app, "container-webm"), ".webm (incompatible)");

    // VP9 in CRF mode takes its own default; mp4 no longer fits but stays chosen
    await choose(app, "video-codec", "VP9");
    assert.equal(await textOf(app, "crf-caption"), "CRF 31 · High Quality");
    assert.equal(await textOf(app, "container-mp4"), ".mp4 (incompatible)");
    assert.equal(await app.attribute(await app.byTestId("container-mp4"), "aria-checked"), "true");
    await choose(app, "audio-codec", "opus");
    assert.equal(await app.execute("return document.querySelector('[data-testid=container-webm]').disabled;"), false);
    await tap(app, await app.byTestId("container-webm"));
    assert.equal(await textOf(app, "container-mov"), ".mov (incompatible)");

    // The CRF slider moves by the keyboard and its label follows
    await focusThumb(app, "crf-slider", 0);
    await app.press([], "\uE011"); // Home
    assert.equal(await textOf(app, "crf-caption"), "CRF 0 · Lossless");
    await app.press([], "\uE010"); // End
    assert.equal(await textOf(app, "crf-caption"), "CRF 63 · Low Quality");

    // ProRes fixes the slider at 0; Copy hides it
    await choose(app, "video-codec", "ProRes");
    assert.equal(await textOf(app, "crf-caption"), "CRF 0 · —");
    await choose(app, "video-codec", "Copy");
    await app.until("return document.querySelector('[data-testid=crf-box]') === null");
    await choose(app, "video-codec", "VP9");

    // Bitrate mode: the estimate is plain arithmetic over the whole duration
    await tap(app, await app.byTestId("quality-bitrate"));
    assert.equal(await valueOf(app, "video-bitrate"), "5000");
    assert.equal(await textOf(app, "estimate-mode"), "bitrate");
    const duration = (await storedVideo(app, "alpha.mp4")).metadata.durationSeconds;
    assert.equal(await textOf(app, "estimate-size"), `${(((5000 + 192) * duration) / 8 / 1024).toFixed(1)} MB`);
    await fill(app, "video-bitrate", "0");
    await blur(app);
    assert.equal(await valueOf(app, "video-bitrate"), "1");
    await fill(app, "video-bitrate", "2500");
    await blur(app);

    // Custom size: a low or empty width becomes 2, an odd one stays as typed
    await choose(app, "video-resolution", "custom");
    assert.equal(await valueOf(app, "video-width"), "1920");
    for (const [typed, shown] of [["0", "2"], ["-8", "2"], ["", "2"], ["1281", "1281"]]) {
      await fill(app, "video-width", typed);
      await blur(app);
      assert.equal(await valueOf(app, "video-width"), shown, `width typed as ${JSON.stringify(typed)}`);
    }
    await fill(app, "video-width", "1280");
    await fill(app, "video-height", "720");
    await blur(app);
    await choose(app, "video-framerate", "30");
    await choose(app, "video-hw", "disabled");
    await choose(app, "audio-bitrate", "96");
  });

  step(() => app, "the settings are saved as a preset, shown in the bar, and deleted", async () => {
    await tap(app, await app.byTestId("preset-save"));
    await app.byTestId("save-preset-dialog");
    await app.settles(() => app.execute("return document.activeElement?.getAttribute('data-testid');"), "preset-name");
    await tap(app, await app.byTestId("preset-save-submit"));
    await app.byText("Name cannot be empty.");

    await fill(app, "preset-name", "  Small VP9  ");
    await tap(app, await app.byTestId("preset-save-submit"));
    await app.until("return document.querySelector('[data-testid=save-preset-dialog]') === null");
    const saved = (await app.invoke("list_presets")).find((p) => p.name === "Small VP9");
    assert.ok(saved, "the preset is stored under the trimmed name");
    assert.equal(saved.isBuiltin, false);
    assert.deepEqual(saved.video.resolution, { type: "custom", width: 1280, height: 720 });
    assert.deepEqual(saved.video.qualityMode, { type: "bitrate", kbps: 2500 });
    assert.deepEqual(saved.video.framerate, { type: "fixed", fps: 30 });
    assert.deepEqual(saved.video.hwAcceleration, { type: "disabled" });
    assert.deepEqual([saved.video.codec, saved.audio.codec, saved.audio.bitrateKbps, saved.container], ["VP9", "opus", 96, "webm"]);

    // A built-in preset offers no delete; the saved one does, and deleting it asks first
    await choose(app, "preset-select", (await app.invoke("list_presets")).find((p) => p.name === "Web Optimized (H.264)").id);
    assert.equal(await textOf(app, "video-codec"), "H264");
    assert.equal(await app.execute("return document.querySelector('[data-testid=preset-delete]');"), null);
    const presetSelect = await app.byTestId("preset-select");
    await ready(app, presetSelect);
    await app.pick(presetSelect, 'return byText("Small VP9 (saved)");');
    assert.equal(await textOf(app, "video-codec"), "VP9");
    // The question comes in the page's own dialog (the web view's would be titled with the page's address):
    // Cancel keeps the preset, Delete removes it.
    await tap(app, await app.byTestId("preset-delete"));
    const question = await app.byTestId("preset-delete-dialog");
    assert.equal(await app.attribute(question, "role"), "alertdialog");
    assert.match(await app.text(question), /Delete preset "Small VP9"\?/);
    assert.equal(await app.execute("return document.activeElement?.textContent;"), "Cancel", "Enter does not delete by accident");
    await app.screenshots("preset-delete-dialog");
    await tap(app, await app.byRole("button", "Cancel"));
    await app.until("return document.querySelector('[data-testid=preset-delete-dialog]') === null");
    assert.ok((await app.invoke("list_presets")).some((p) => p.name === "Small VP9"), "cancelled: the preset stays");
    await tap(app, await app.byTestId("preset-delete"));
    await tap(app, await app.byRole("button", "Delete"));
    await waitFor(async () => !(await app.invoke("list_presets")).some((p) => p.name === "Small VP9"), "the preset to go");
    await app.until("return document.querySelector('[data-testid=preset-delete]') === null");
    await tap(app, await app.byTestId("preset-select"));
    await app.byText("Archive (H.265)");
    assert.equal(await app.execute("return [...document.querySelectorAll('[role=option]')].some((o) => o.textContent.includes('Small VP9'));"), false);
    await app.press([], "\uE00C");
  });

  step(() => app, "a combination the back end refuses keeps the dialog open with its message", async () => {
    await choose(app, "video-codec", "H264"); // still in webm with opus
    await tap(app, await app.byTestId("preset-save"));
    await fill(app, "preset-name", "Broken");
    await tap(app, await app.byTestId("preset-save-submit"));
    const box = await app.byTestId("save-preset-error");
    // The reason leads; the stored text, with its error kind, waits behind "Details".
    assert.equal(
      await app.execute("return arguments[0].querySelector('[data-testid=error-summary]').innerText;", box),
      "Incompatible: codec=H264 audio=Opus container=Webm",
    );
    assert.match(await app.text(box), /Details/);
    assert.equal(await valueOf(app, "preset-name"), "Broken");
    await tap(app, await app.byRole("button", "Cancel"));
    await app.until("return document.querySelector('[data-testid=save-preset-dialog]') === null");
    await tap(app, await app.byTestId("container-mp4"));
    await choose(app, "audio-codec", "aac");
  });

  step(() => app, "the trim follows the fields and the slider; a refused trim shows why", async () => {
    const name = "alpha.mp4";
    const duration = (await storedVideo(app, name)).metadata.durationSeconds;
    const stored = async () => (await storedVideo(app, name)).trim;
    const fmt = (s) => `00:00:${s.toFixed(2).padStart(5, "0")}`;
    assert.equal(await valueOf(app, "trim-start"), "00:00:00.00");
    assert.equal(await valueOf(app, "trim-end"), fmt(duration));

    await fill(app, "trim-start", "2.5");
    await blur(app);
    await waitFor(async () => (await stored())?.startSeconds === 2.5, "the start");
    assert.equal(await valueOf(app, "trim-start"), "00:00:02.50");
    await fill(app, "trim-end", "0:08");
    await blur(app);
    await waitFor(async () => (await stored())?.endSeconds === 8, "the end");
    assert.equal(await valueOf(app, "trim-end"), "00:00:08.00");
    await fill(app, "trim-end", "soon");
    await blur(app);
    assert.equal(await valueOf(app, "trim-end"), "00:00:08.00");

    // A start beyond the end is refused in the field: the stored trim stays
    await fill(app, "trim-start", "1:30");
    await blur(app);
    const error = await app.byTestId("trim-error");
    assert.equal((await app.text(error)).trim(), "The start must come before the end (00:00:08.00).");
    assert.deepEqual(await stored(), { startSeconds: 2.5, endSeconds: 8 });
    assert.equal(await valueOf(app, "trim-start"), "00:00:02.50");

    // The start thumb pushed all the way stops 0.5 s before the end thumb
    await focusThumb(app, "trim-slider", 0);
    for (let i = 0; i < 6; i++) await app.press([], "\uE00E"); // Page Up: one second a press, the last one too far
    await waitFor(async () => {
      const t = await stored();
      return Math.abs(t?.startSeconds - 7.5) < 1e-6 && t?.endSeconds === 8;
    }, "the start thumb to stop");
    assert.equal(await valueOf(app, "trim-start"), "00:00:07.50");
    assert.equal(await valueOf(app, "trim-end"), "00:00:08.00");
    await focusThumb(app, "trim-slider", 0);
    await app.press([], "\uE011"); // Home
    await waitFor(async () => (await stored())?.startSeconds === 0, "the start thumb back at 0");
    assert.equal(await app.execute("return document.querySelector('[data-testid=trim-error]');"), null);
    // the estimate counts the trimmed length (bitrate 2500 kbps, aac kept at 96 kbps, 8 s)
    await app.settles(() => textOf(app, "estimate-size"), `${(((2500 + 96) * 8) / 8 / 1024).toFixed(1)} MB`);

    await tap(app, await app.byTestId("trim-reset"));
    await waitFor(async () => (await stored()) === null, "the trim to clear");
    await app.settles(() => valueOf(app, "trim-start"), "00:00:00.00");
    await app.settles(() => valueOf(app, "trim-end"), fmt(duration));
  });

  step(() => app, "a preview plays beside its source and the two seek together", async () => {
    await choose(app, "video-resolution", "original");
    await app.screenshots("editor-manual");
    await tap(app, await app.byTestId("generate-preview"));
    await app.byTestId("side-by-side", 5 * PATIENCE_MS);
    assert.equal(await textOf(app, "generate-preview"), "Re-preview");
    const clipStart = 1; // a 12-second video is previewed from its tenth
    await app.byText(`from 0:01 · 5.0s window`);
    const players = "const s = document.querySelector('[data-testid=player-source]'); const p = document.querySelector('[data-testid=player-preview]');";
    await app.until(`${players} return s.readyState >= 2 && p.readyState >= 2;`);
    await app.until(`${players} return Math.abs(s.currentTime - ${clipStart}) < 0.05 && p.currentTime < 0.05;`);
    assert.match(await textOf(app, "preview-size"), /^\d+(\.\d+)? (B|KB|MB)$/);
    assert.notEqual(await textOf(app, "projected-size"), "—");

    await tap(app, await app.byRole("button", "Play both"));
    await app.until(`${players} return !s.paused && !p.paused && p.currentTime > 0.5 && s.currentTime > ${clipStart} + 0.5;`);
    await tap(app, await app.byRole("button", "Pause both"));
    await app.until(`${players} return s.paused && p.paused;`);
    await app.screenshots("editor-preview");

    // seeking either player moves the other to the same moment of the source
    await app.execute(`${players} p.currentTime = 3;`);
    await app.until(`${players} return Math.abs(s.currentTime - ${clipStart + 3}) < 0.3;`);
    await app.execute(`${players} s.currentTime = ${clipStart + 1};`);
    await app.until(`${players} return Math.abs(p.currentTime - 1) < 0.3;`);

    // at the end "Play both" starts over from the clip's start
    await app.execute(`${players} p.currentTime = 4.95;`);
    await app.until(`${players} return p.currentTime > 4.9 && !p.seeking && !s.seeking;`);
    await tap(app, await app.byRole("button", "Play both"));
    await app.until(`${players} return !p.paused && p.currentTime < 2 && s.currentTime < ${clipStart} + 2;`);
    await tap(app, await app.byRole("button", "Pause both"));
  });

  step(() => app, "the confirmation sums up the conversion; cancel creates nothing, confirm starts an approved job", async () => {
    await tap(app, await app.byTestId("approve-convert"));
    const dialog = await app.byTestId("confirm-conversion");
    const rows = await app.execute(
      "return Object.fromEntries([...document.querySelectorAll('[data-testid=confirm-summary] dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent]));",
    );
    const duration = (await storedVideo(app, "alpha.mp4")).metadata.durationSeconds;
    assert.equal(rows["Source"], "alpha.mp4");
    assert.match(rows["Source spec"], /^320×240 · 12s · \d/);
    assert.equal(rows["Encode"], "H264 · 2500 kbps CBR (software)");
    assert.equal(rows["Output"], "320×240 · .mp4 · aac 96k");
    assert.match(rows["Estimated size"], new RegExp(`^~${(((2500 + 96) * duration) / 8 / 1024).toFixed(1)} MB \\(\\d+% of source\\)$`));
    // from the clip's own sample when it has come back, else the fixed model: a range of durations either way (of
    // minutes where the sample ran on a machine busy with other work)
    const span = "\\d+[hms](?: \\d+[ms])?";
    assert.match(rows["Estimated time"], new RegExp(`^(under ${span}|${span} – ${span})$`));
    assert.equal(rows["Save to"], `${out}/alpha_converted.mp4`);
    assert.match(await app.text(dialog), /Output is estimated to be \d+% larger than source\./);
    assert.match(await app.text(dialog), /Hardware acceleration is OFF — encoding will use CPU only\./);
    await app.screenshots("editor-confirm");

    await tap(app, await app.byTestId("confirm-cancel"));
    await app.until("return document.querySelector('[data-testid=confirm-conversion]') === null");
    await sleep(500);
    assert.deepEqual(await app.invoke("list_jobs"), []);

    await tap(app, await app.byTestId("approve-convert"));
    await tap(app, await app.byTestId("confirm-start"));
    const job = await waitFor(async () => (await app.invoke("list_jobs"))[0], "the job");
    assert.equal(job.outputPath, `${out}/alpha_converted.mp4`);
    assert.deepEqual(job.presetSnapshot.video.qualityMode, { type: "bitrate", kbps: 2500 });
    const done = await waitFor(async () => {
      const j = (await app.invoke("list_jobs")).find((x) => x.id === job.id);
      assert.notEqual(j.status, "failed", j.error ?? "");
      return j.status === "completed" && j;
    }, "the conversion", 5 * PATIENCE_MS);
    assert.ok(statSync(done.outputPath).size > 0);
    assert.equal((await app.invoke("get_settings")).skipConvertConfirm, false);
  });

  step(() => app, "\"Don't ask again\" stores the setting and the next start skips the dialog", async () => {
    await tap(app, await app.byTestId("approve-convert"));
    await tap(app, await app.byTestId("dont-ask-again"));
    await tap(app, await app.byTestId("confirm-start"));
    await waitFor(async () => (await app.invoke("list_jobs")).length === 2, "the second job");
    await waitFor(async () => (await app.invoke("get_settings")).skipConvertConfirm, "the setting");
    await tap(app, await app.byTestId("approve-convert"));
    await waitFor(async () => (await app.invoke("list_jobs")).length === 3, "the third job");
    assert.equal(await app.execute("return document.querySelector('[data-testid=confirm-conversion]');"), null);
    const paths = new Set((await app.invoke("list_jobs")).map((j) => j.outputPath));
    assert.equal(paths.size, 3, "each job writes its own file");
  });

  step(() => app, "skipping the preview converts directly; another video resets the panel", async () => {
    await tap(app, await app.byTestId("skip-preview"));
    await app.byText("Convert now");
    await app.until("return document.querySelector('[data-testid=side-by-side]') === null");
    await waitFor(async () => (await storedVideo(app, "alpha.mp4")).skipPreview, "the flag");
    await tap(app, await app.byTestId("convert-now"));
    await waitFor(async () => (await app.invoke("list_jobs")).length === 4, "the direct job");
    await tap(app, await app.byTestId("skip-preview"));
    await waitFor(async () => !(await storedVideo(app, "alpha.mp4")).skipPreview, "the flag cleared");
    // the preview rendered before is still the panel's, and comes back with the players
    await app.byTestId("side-by-side");
    await pickVideo(app, "bravo - take 2.mp4");
    await tap(app, await app.byTestId("mode-manual"));
    assert.equal(await textOf(app, "video-codec"), "H265");
    await app.byText("Generate");
    assert.equal(await app.execute("return document.querySelector('[data-testid=side-by-side]');"), null);
    await pickVideo(app, "alpha.mp4");
    await app.byText("Generate");
    assert.equal(await app.execute("return document.querySelector('[data-testid=side-by-side]');"), null);
    assert.equal(await textOf(app, "video-codec"), "H264", "each video keeps its own settings");

    // a clip shorter than the 10-second sample is sampled whole
    await pickVideo(app, "bravo - take 2.mp4");
    await waitFor(async () => /^~[\d.]+ MB \(sampled\)$/.test(await textOf(app, "estimate-size")), "the sampled size", 300000);
    assert.equal(await app.execute("return document.querySelector('[data-testid=estimate-error]');"), null);
  });

  step(() => app, "Convert All converts every configured video in list order, skipping the others", async () => {
    await app.invoke("update_settings", { settings: { ...(await app.invoke("get_settings")), skipConvertConfirm: false } });
    const before = new Set((await app.invoke("list_jobs")).map((j) => j.id));
    const videos = await app.invoke("list_videos");
    await tap(app, await app.byRole("button", "Convert All"));
    const fresh = await waitFor(async () => {
      const jobs = (await app.invoke("list_jobs")).filter((j) => !before.has(j.id));
      return jobs.length === 2 && jobs;
    }, "two new jobs");
    const byCreation = [...fresh].sort((a, b) => a.createdAt.localeCompare(b.createdAt));
    const name = (id) => videos.find((v) => v.id === id).filename;
    assert.deepEqual(byCreation.map((j) => name(j.videoId)), ["alpha.mp4", "bravo - take 2.mp4"]);
    assert.equal(byCreation[1].presetSnapshot.name, "Archive (H.265)");
    // both start, and charlie.mp4, never configured, got none
    await waitFor(async () => (await app.invoke("list_jobs")).filter((j) => !before.has(j.id) && j.status !== "queued").length === 2, "approval");
    assert.equal((await app.invoke("list_jobs")).length, before.size + 2);
    // the video left out is named, so Convert All never does less than it seems to without saying so
    const notice = await app.until(
      "return [...document.querySelectorAll('[data-testid=toast]')].map((t) => t.textContent).find((t) => t.startsWith('Started 2 conversions')) ?? null;",
    );
    assert.match(notice, /No settings chosen yet: charlie\.mp4/);
    await app.screenshots("editor-after-convert-all");
  });

  step(() => app, "the preset bar shows the preset the settings match, and a choice always applies", async () => {
    const presets = await app.invoke("list_presets");
    const id = (name) => presets.find((p) => p.name === name).id;
    await pickVideo(app, "alpha.mp4");
    await choose(app, "preset-select", id("Compress Heavily (H.264)"));
    assert.equal(await textOf(app, "preset-select"), "Compress Heavily (H.264)");

    // another video, never set up: it starts from Archive and the bar says so
    await pickVideo(app, "charlie.mp4");
    await tap(app, await app.byTestId("mode-manual"));
    assert.equal(await textOf(app, "video-codec"), "H265");
    assert.equal(await textOf(app, "preset-select"), "Archive (H.265)");
    await choose(app, "preset-select", id("Compress Heavily (H.264)"));
    assert.equal(await textOf(app, "video-codec"), "H264");
    assert.equal(await textOf(app, "crf-caption"), "CRF 28 · High Quality");

    // an edit leaves the preset; choosing it again applies it again
    await choose(app, "video-codec", "VP9");
    assert.equal(await textOf(app, "preset-select"), "Apply preset…");
    await choose(app, "preset-select", id("Compress Heavily (H.264)"));
    assert.equal(await textOf(app, "video-codec"), "H264");
    assert.equal(await textOf(app, "preset-select"), "Compress Heavily (H.264)");

    // with bravo (on Archive) selected too, the two differ: no preset is shown, and the choice reaches both
    await pickVideo(app, "bravo - take 2.mp4", { ctrl: true });
    await app.until("return document.querySelector('[data-testid=preset-target]').textContent === 'Apply to 2 selected videos';");
    assert.equal(await textOf(app, "preset-select"), "Apply preset…");
    await choose(app, "preset-select", id("Compress Heavily (H.264)"));
    assert.equal(await textOf(app, "preset-select"), "Compress Heavily (H.264)");
    await pickVideo(app, "bravo - take 2.mp4");
    assert.equal(await textOf(app, "video-codec"), "H264");
    assert.equal(await textOf(app, "preset-select"), "Compress Heavily (H.264)");
  });
});

describe("estimates against a real conversion", () => {
  const home = makeHome();
  let app;

  // A minute of moving picture with grain and sound: something an encoder has to work for, not a flat pattern.
  // The seed varies the grain, so two clips are alike in size and difficulty but not the same picture.
  const motionClip = (name, seed) => {
    const path = join(home.home, name);
    execFileSync("ffmpeg", [
      "-v", "error", "-y",
      "-f", "lavfi", "-i", `testsrc2=size=640x360:rate=30:duration=60,noise=alls=4:allf=t:all_seed=${seed}`,
      "-f", "lavfi", "-i", "sine=frequency=330:beep_factor=3:duration=60",
      "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-c:a", "aac", "-shortest", path,
    ]);
    return path;
  };

  before(async () => {
    const clips = [motionClip("motion.mp4", 1), makeClip(join(home.home, "short one.mp4"), { seconds: 8, size: "640x360" }), makeClip(join(home.home, "short two.mp4"), { seconds: 8, size: "640x360" })];
    app = await App.start(home.xdg);
    await addVideos(app, clips);
  });
  after(async () => {
    await app?.stop();
    home.remove();
  });

  /** The conversion time the panel shows once it comes from `source`, and that range. */
  async function shownTime(source) {
    const text = await waitFor(
      () => app.execute(`const el = document.querySelector('[data-testid=estimate-time] [data-source="${source}"]'); return el && el.textContent;`),
      `the time from the ${source}`,
      300000,
    );
    return { text, range: timeRange(text, " to ") };
  }

  step(() => app, "a sample runs by itself; the sampled size is within 25% of the output and the time comes from the sample", async (t) => {
    await pickVideo(app, "motion.mp4");
    await tap(app, await app.byTestId("mode-manual"));
    await choose(app, "preset-select", (await app.invoke("list_presets")).find((p) => p.name === "Original Quality (H.264)").id);
    // nobody asks for the sample: the panel measures the clip with these settings once they stay put
    const shown = await waitFor(async () => {
      const text = await textOf(app, "estimate-size");
      return /^~[\d.]+ MB \(sampled\)$/.test(text) && text;
    }, "the sample estimate", 300000);
    const estimatedMb = Number(shown.slice(1).split(" ")[0]);
    const panel = await shownTime("sample");
    assert.equal(await app.execute("return document.querySelector('[data-testid=estimate-error]');"), null);
    await app.execute("document.querySelector('[data-testid=estimate-panel]').scrollIntoView({ block: 'center' });");
    await app.screenshots("editor-estimate-sampled");

    await tap(app, await app.byTestId("generate-preview"));
    await app.byTestId("side-by-side", 5 * PATIENCE_MS);
    await tap(app, await app.byTestId("approve-convert"));
    await app.byTestId("confirm-conversion");
    const rows = await app.execute(
      "return Object.fromEntries([...document.querySelectorAll('[data-testid=confirm-summary] dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent]));",
    );
    assert.match(rows["Estimated size"], new RegExp(`^~${estimatedMb.toFixed(1)} MB`), "the confirmation reuses the sampled size");
    assert.deepEqual(timeRange(rows["Estimated time"], " – "), panel.range, "the confirmation shows the panel's range");
    await tap(app, await app.byTestId("confirm-start"));
    const job = await convertedJob(app, "motion.mp4");

    const realBytes = statSync(job.outputPath).size;
    const realSeconds = conversionSeconds(job);
    const ratio = (estimatedMb * 1048576) / realBytes;
    const middle = (range) => (range.min + range.max) / 2;
    // Only a factor of 2 around the middle is held (the fixed model alone shows "under 1s"); bench/estimates.mjs
    // measures the real spread.
    const near = (range) => realSeconds < 2 * middle(range) && realSeconds > middle(range) / 2;
    let figures =
      `size: estimated ${estimatedMb.toFixed(1)} MB, real ${(realBytes / 1048576).toFixed(1)} MB (ratio ${ratio.toFixed(3)}); ` +
      `time: panel "${panel.text}", real ${realSeconds.toFixed(1)} s (ratio to the middle ${(realSeconds / middle(panel.range)).toFixed(2)})`;
    assert.ok(ratio > 0.75 && ratio < 1.25, figures);
    if (!near(panel.range)) {
      // The sample ran before the preview and the conversion after it, while other tests start and end beside them: the
      // machine's load can change by more than the band between the two. A second sample, taken as the conversion
      // ends, measures the machine as the conversion left it; the real time must lie near one of the two. A page whose
      // estimate is wrong misses both.
      const again = await resampled();
      figures += `; sampled again as the conversion ended: "${again.text}" (ratio ${(realSeconds / middle(again.range)).toFixed(2)})`;
      assert.ok(near(again.range), figures);
    }
    t.diagnostic(figures);
    console.log(`estimate figures: ${figures}`);
  });

  /** Runs the sample again with the panel's own button, and the time it then shows. */
  async function resampled() {
    // The page may run the sample quicker than a poll comes round: the panel records its button turning busy and back.
    await app.execute(`
      const panel = document.querySelector('[data-testid=estimate-panel]');
      const busy = () => panel.querySelector('[data-testid=estimate-size] button:disabled') !== null;
      const seen = { busy: false, done: false };
      window.__resample = seen;
      new MutationObserver((_, observer) => {
        if (busy()) seen.busy = true;
        else if (seen.busy) { seen.done = true; observer.disconnect(); }
      }).observe(panel, { subtree: true, childList: true, attributes: true });`);
    await tap(app, await app.byRole("button", "Re-run sample encode"));
    await waitFor(() => app.execute("return window.__resample.done;"), "the second sample", 300000);
    return shownTime("sample");
  }

  step(() => app, "a clip shorter than the sample is sampled whole; a like clip takes its time from that conversion meanwhile", async (t) => {
    await pickVideo(app, "short one.mp4");
    await tap(app, await app.byTestId("mode-manual"));
    await choose(app, "preset-select", (await app.invoke("list_presets")).find((p) => p.name === "Original Quality (H.265)").id);
    // 8 seconds of source are sampled whole: the sample is the conversion itself, start-up included. H.265 takes long
    // enough here for its time to count as a measurement (a conversion under a second is mostly start-up).
    const sampled = await shownTime("sample");
    await tap(app, await app.byTestId("skip-preview"));
    await tap(app, await app.byTestId("convert-now"));
    await tap(app, await app.byTestId("confirm-start"));
    const first = await convertedJob(app, "short one.mp4");
    const firstSeconds = conversionSeconds(first);
    const near = (range) => {
      const middle = (range.min + range.max) / 2;
      return firstSeconds < 2 * middle && firstSeconds > middle / 2;
    };
    let figures = `first short conversion ${firstSeconds.toFixed(1)} s, sampled "${sampled.text}"`;
    // As above, a factor of 2 around the middle, and the same bracket when the load moved between the sample and the
    // conversion; bench/estimates.mjs measures the real spread.
    if (!near(sampled.range)) {
      const again = await resampled();
      figures += `; sampled again as the conversion ended: "${again.text}"`;
      assert.ok(near(again.range), figures);
    }

    // The other clip has the first one's size and length: until its own sample is in, the page goes by the finished
    // job it learnt of from the queue's events, and that measured speed puts the first one's time inside the range.
    await pickVideo(app, "short two.mp4");
    await tap(app, await app.byTestId("mode-manual"));
    await choose(app, "preset-select", (await app.invoke("list_presets")).find((p) => p.name === "Original Quality (H.265)").id);
    const panel = await shownTime("history");
    figures += `; second clip shown "${panel.text}" before its own sample`;
    t.diagnostic(figures);
    assert.ok(panel.range.min <= firstSeconds && firstSeconds <= panel.range.max, figures);
  });
});

/** Seconds of a shown duration ("45s", "1m 5s", "1h 2m"). */
function durationSeconds(text) {
  const parts = [...text.matchAll(/(\d+)([hms])/g)];
  if (parts.length === 0 || parts.map((p) => p[0]).join(" ") !== text.trim()) return null;
  return parts.reduce((sum, [, n, unit]) => sum + Number(n) * { h: 3600, m: 60, s: 1 }[unit], 0);
}

/** The two ends of a shown time range ("under 1s" starts at 0), or null when it is not one. */
function timeRange(text, separator) {
  const under = /^under (.+)$/.exec(text.trim());
  if (under) {
    const max = durationSeconds(under[1]);
    return max === null ? null : { min: 0, max };
  }
  const ends = text.trim().split(separator);
  if (ends.length !== 2) return null;
  const [min, max] = ends.map(durationSeconds);
  return min === null || max === null ? null : { min, max };
}

/** Wall-clock seconds of a job's conversion, from the queue starting it to its completion. */
const conversionSeconds = (job) => (Date.parse(job.finishedAt) - Date.parse(job.startedAt)) / 1000;

/** Waits for the conversion of the video `filename` to complete; a failure ends the wait with its message. */
async function convertedJob(app, filename) {
  const video = await storedVideo(app, filename);
  assert.ok(video, `${filename} is in the list`);
  return waitFor(async () => {
    const job = (await app.invoke("list_jobs")).find((j) => j.videoId === video.id);
    if (job) assert.notEqual(job.status, "failed", job.error ?? "");
    return job?.status === "completed" && job;
  }, "the conversion", 600000);
}

describe("sources whose names leave no room for a suffix", () => {
  const home = makeHome();
  const clips = join(home.home, "clips");
  const out = join(home.home, "out");
  // 245 ASCII characters, and 80 CJK characters (240 bytes): with "_converted" and a number they pass 255 bytes.
  const names = [`${"a".repeat(245)}.mp4`, `${"映".repeat(80)}.mp4`];
  let app;

  before(async () => {
    for (const dir of [clips, out]) mkdirSync(dir, { recursive: true });
    const seed = makeClip(join(home.home, "seed.mp4"), { seconds: 1 });
    for (const name of names) copyFileSync(seed, join(clips, name));
    app = await App.start(home.xdg);
    await app.invoke("update_settings", {
      settings: { ...(await app.invoke("get_settings")), defaultOutputFolder: out, skipConvertConfirm: true },
    });
    await addVideos(app, names.map((n) => join(clips, n)));
  });
  after(async () => {
    await app?.stop();
    home.remove();
  });

  step(() => app, "each converts three times into names that fit, cut at a character boundary", async () => {
    for (const name of names) {
      await pickVideo(app, name);
      await tap(app, await app.byTestId("mode-manual"));
      await tap(app, await app.byTestId("skip-preview"));
      await app.byText("Convert now");
      const video = await storedVideo(app, name);
      for (let n = 1; n <= 3; n++) {
        await tap(app, await app.byTestId("convert-now"));
        await waitFor(async () => (await app.invoke("list_jobs")).filter((j) => j.videoId === video.id).length === n, `job ${n}`);
      }
    }
    const jobs = await waitFor(async () => {
      const all = await app.invoke("list_jobs");
      for (const j of all) assert.notEqual(j.status, "failed", j.error ?? "");
      return all.length === 6 && all.every((j) => j.status === "completed") && all;
    }, "six conversions", 180000);
    const written = readdirSync(out);
    assert.equal(written.length, 6);
    for (const name of names) {
      const stem = name.slice(0, -".mp4".length);
      const mine = written.filter((w) => w.startsWith(stem.slice(0, 20))).sort();
      assert.equal(mine.length, 3, `three outputs of ${name.slice(0, 12)}…`);
      for (const [i, file] of mine.entries()) {
        assert.ok(Buffer.byteLength(file) <= 255, `${file} takes ${Buffer.byteLength(file)} bytes`);
        assert.ok(!file.includes("\uFFFD"), "no character was cut in half");
        assert.match(file, i === 0 ? /_converted\.mp4$/ : new RegExp(`_converted_${i + 1}\\.mp4$`));
        assert.ok(stem.startsWith(file.replace(/_converted(_\d)?\.mp4$/, "")), "the name keeps the start of the source's");
      }
    }
    assert.deepEqual(new Set(jobs.map((j) => j.outputPath)), new Set(written.map((w) => join(out, w))));
  });
});
