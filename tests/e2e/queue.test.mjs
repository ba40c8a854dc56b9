// The queue sidebar in the real window with the real back end and ffmpeg: files dropped from another program and
// picked with Browse are listed with thumbnails and properties; a job's row follows its progress to the done chip
// and a notice; a failed job shows its error; rows select and remove; completed jobs clear. Screenshots of the
// queue with videos in several states are kept in light and dark. Removing videos while they convert stops their
// conversions before their rows go.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { App, DRAG_SOURCE, PATIENCE_MS, dropFromDragSource, makeClip, makeHome, sleep } from "./harness.mjs";

const rows = `return [...document.querySelectorAll('[data-testid=video-list-item]')].map((r) => ({
  id: r.dataset.videoId,
  name: r.querySelector('[data-testid=video-name]').title,
  shown: r.querySelector('[data-testid=video-name]').textContent,
  chip: r.querySelector('[data-testid=job-status-chip]').innerText,
  text: r.innerText,
  selected: r.dataset.selected === 'true',
  thumbnail: (() => { const i = r.querySelector('[data-testid=video-thumbnail]'); return i !== null && i.complete && i.naturalWidth > 0; })(),
}));`;

/**
 * How the rows of these names show them: the text, its direction, whether all of it is in view, and the pixels
 * between the ellipsis and the extension (along the writing direction).
 */
function nameCuts(app, names) {
  return app.execute(
    `return arguments[0].map((name) => {
      const n = [...document.querySelectorAll('[data-testid=video-name]')].find((e) => e.title === name);
      const ext = n.querySelector('bdi');
      const text = n.firstChild.nodeType === Node.TEXT_NODE ? n.firstChild : null;
      const dots = text?.nextSibling?.nodeType === Node.TEXT_NODE ? text.nextSibling : null;
      let gap = null;
      if (dots !== null) {
        const range = document.createRange();
        range.selectNodeContents(dots);
        const e = range.getBoundingClientRect();
        const x = ext.getBoundingClientRect();
        gap = getComputedStyle(n).direction === 'rtl' ? e.left - x.right : x.left - e.right;
      }
      return { text: n.textContent, direction: getComputedStyle(n).direction, whole: n.scrollWidth <= n.clientWidth, gap };
    });`,
    names,
  );
}

const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();

async function waitForRows(app, predicate, timeoutMs = PATIENCE_MS) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const list = await app.execute(rows);
    if (predicate(list)) return list;
    if (Date.now() > end) throw new Error(`rows never matched: ${JSON.stringify(list)}`);
    await sleep(150);
  }
}

// Drags the files from a second GTK program onto the window with the X pointer, the way a user drops them.
function dropFromAnotherProgram(app, paths) {
  return dropFromDragSource(app.session, paths, {
    step: [60, 80],
    whileOver: () => app.until("return document.querySelector('[data-testid=drop-zone]').dataset.dragging === 'true';"),
    afterDrop: () => app.until("return document.querySelector('[data-testid=drop-zone]').dataset.dragging === 'false';"),
  });
}

async function basePreset(app) {
  const presets = await app.invoke("list_presets");
  const preset = presets.find((p) => p.video.codec === "H264" && p.container === "mp4") ?? presets[0];
  return structuredClone(preset);
}

describe("the queue sidebar", () => {
  const home = makeHome();
  const clip = (name, options) => makeClip(join(home.home, name), options);
  let app;

  before(async () => {
    app = await App.start(home.xdg);
  });
  after(async () => {
    await app?.stop();
    home.remove();
  });

  test("files dropped from another program are listed in drop order; a file that is no video is left out", { skip: !DRAG_SOURCE }, async () => {
    const first = clip("first-take: beach.mp4", { seconds: 3, size: "320x240" });
    const notVideo = join(home.home, "notes.txt");
    writeFileSync(notVideo, "not a video");
    const second = clip("Second clip (phone).mov", { seconds: 2, size: "240x320" });
    await dropFromAnotherProgram(app, [first, notVideo, second]);
    const list = await waitForRows(app, (l) => l.length === 2 && l.every((r) => r.thumbnail));
    assert.deepEqual(
      list.map((r) => r.name),
      ["first-take: beach.mp4", "Second clip (phone).mov"],
    );
    assert.deepEqual(
      list.map((r) => r.chip),
      ["ready", "ready"],
    );
    assert.match(list[0].text, /3s · 320×240 · \d+(\.\d+)? KB/);
    assert.match(list[1].text, /2s · 240×320 · \d+(\.\d+)? KB/);
    // Too long for its row: the start of the name, an ellipsis and the whole extension, all of it in view.
    const [shown] = await nameCuts(app, ["first-take: beach.mp4"]);
    assert.match(shown.text, /^first-take.*….mp4$/);
    assert.ok("first-take: beach".startsWith(shown.text.slice(0, -"….mp4".length)), shown.text);
    assert.ok(shown.whole, "nothing of what is shown is clipped");
    assert.equal(await app.text(await app.byTestId("video-count")), "2 videos");
  });

  test("a right-to-left name keeps its beginning, and a cut name's ellipsis touches its extension", { skip: !DRAG_SOURCE }, async () => {
    const arabic = "رحلة العائلة إلى شاطئ البحر في الصيف الماضي.mp4";
    const latin = "Holiday trip to the seaside last summer.mp4";
    await dropFromAnotherProgram(app, [clip(arabic), clip(latin)]);
    await waitForRows(app, (l) => [arabic, latin].every((n) => l.some((r) => r.name === n && r.thumbnail)));
    const [rtl, ltr] = await nameCuts(app, [arabic, latin]);
    for (const [name, shown, direction] of [
      [arabic, rtl, "rtl"],
      [latin, ltr, "ltr"],
    ]) {
      assert.equal(shown.direction, direction, name);
      assert.ok(shown.text.endsWith("….mp4"), `${name} is cut before its extension: ${shown.text}`);
      const start = shown.text.slice(0, -"….mp4".length);
      assert.ok(start.length >= 8 && name.startsWith(start), `${name} shows its beginning: ${shown.text}`);
      assert.ok(shown.whole, `${name}: nothing of what is shown is clipped`);
      assert.ok(Math.abs(shown.gap) < 1, `${name}: ${shown.gap} px between the ellipsis and the extension`);
    }
    const { width, height } = await app.session.rect();
    await app.session.setRect({ width: 1024, height: 640 });
    await app.until("return window.innerWidth <= 1024 && window.innerHeight <= 640;");
    await app.screenshots("queue-rtl-1024x640");
    await app.session.setRect({ width, height });
  });

  test("Browse files adds the video picked in the system dialog; Ctrl+O opens the same dialog", async () => {
    const picked = clip("picked.mkv", { seconds: 2, size: "160x120", audio: false });
    const count = (await app.execute(rows)).length;
    await browse(app, picked);
    const list = await waitForRows(app, (l) => l.length === count + 1 && l.at(-1).thumbnail);
    assert.equal(list.at(-1).name, "picked.mkv");
    assert.match(list.at(-1).text, /2s · 160×120/);

    await app.press(["Control"], "o");
    xdotool("windowfocus", "--sync", findDialog(true));
    xdotool("key", "Escape");
    await dialogClosed(app);
    assert.equal((await app.execute(rows)).length, count + 1, "a cancelled dialog adds nothing");
  });

  test("a job runs with live progress in its row, then shows done and a notice", async () => {
    const source = clip("long run.mp4", { seconds: 30, size: "640x360" });
    await browse(app, source);
    const list = await waitForRows(app, (l) => l.some((r) => r.name === "long run.mp4"));
    const row = list.find((r) => r.name === "long run.mp4");
    // The editor creates jobs; until it exists the test makes the same two calls it does.
    const preset = await basePreset(app);
    preset.video.speedPreset = "veryslow";
    preset.video.qualityMode = { type: "crf", value: 18 };
    const job = await app.convert(row.id, preset, join(home.home, "out", "long run_converted.mp4"));

    // The page learns of the job from the queue's events alone.
    const running = await waitForRows(app, (l) => {
      const r = l.find((x) => x.id === row.id);
      return r.chip === "enc" && /\d+% · \d+\.\d× · ETA /.test(r.text);
    });
    const percentOf = (l) => Number(/(\d+)%/.exec(l.find((x) => x.id === row.id).text)?.[1] ?? -1);
    const first = percentOf(running);
    await waitForRows(app, (l) => l.find((x) => x.id === row.id).chip === "enc" && percentOf(l) > first, 5 * PATIENCE_MS);
    assert.equal(await app.attribute(await app.byTestId("running-dot"), "aria-label"), "1 job running");
    assert.match(await app.execute("return document.querySelector('footer').innerText"), /1 running/);
    await app.screenshots("queue-running");

    await waitForRows(app, (l) => l.find((x) => x.id === row.id).chip === "done", 300000);
    const toast = await app.until(
      "return [...document.querySelectorAll('[data-testid=toast][data-variant=success]')].map((t) => t.innerText).find((t) => t.includes('Conversion complete'));",
    );
    assert.match(toast, /Saved as long run_converted\.mp4/);
    assert.match(toast, /Open/);
    assert.match(toast, /Reveal/);
    await app.until("return document.querySelector('[data-testid=running-dot]') === null");
    assert.match(await app.execute("return document.querySelector('footer').innerText"), /1 done/);
  });

  test("a failed job shows the fail chip and a notice that leads with ffmpeg's cause, its output behind Details", async () => {
    const doomed = clip("vanishing.mp4", { seconds: 2, size: "320x240" });
    await browse(app, doomed);
    const row = (await waitForRows(app, (l) => l.some((r) => r.name === "vanishing.mp4"))).find((r) => r.name === "vanishing.mp4");
    rmSync(doomed); // the source goes away before the conversion starts
    const job = await app.convert(row.id, await basePreset(app), join(home.home, "out", "vanishing_converted.mp4"));
    await waitForRows(app, (l) => l.find((x) => x.id === row.id).chip === "fail");
    const card = await app.element(
      "return [...document.querySelectorAll('[data-testid=toast][data-variant=error]')].find((t) => t.innerText.includes('Conversion failed')) ?? null;",
    );
    const stored = (await app.invoke("list_jobs")).find((j) => j.id === job.id);
    assert.match(stored.error, /^ffmpeg exited with code 1: /, "the stored error keeps its form");
    const inCard = (selector) => app.execute(`return arguments[0].querySelector('${selector}');`, card);
    assert.equal(await app.text(await inCard("[data-testid=toast-description]")), `${doomed}: No such file or directory`);
    assert.doesNotMatch(await app.text(card), /ffmpeg version|exited with code/);
    assert.match(await app.execute("return document.querySelector('footer').innerText"), /1 failed/);
    await app.screenshots("queue-failed-notice");
    await app.click(await inCard("button[aria-expanded]"));
    assert.equal(await app.text(await inCard("[data-testid=error-details]")), stored.error);
    await app.screenshots("queue-failed-notice-details");
    // Open details hold the notice: it is still there after its screenshots, and goes when dismissed.
    await app.click(await inCard("button[aria-label=Dismiss]"));
    await app.until("return ![...document.querySelectorAll('[data-testid=toast]')].some((t) => t.innerText.includes('Conversion failed'));");
  });

  test("rows select with click, Ctrl-click and Shift-click; remove deletes the video", async () => {
    let list = await app.execute(rows);
    const click = async (index, holding) => {
      const el = await app.element(`return document.querySelectorAll('[data-testid=video-list-item] button[aria-pressed]')[${index}];`);
      await app.click(el, { holding });
    };
    const selected = async () => (await app.execute(rows)).map((r) => r.selected).slice(0, 4);
    await click(0);
    await app.settles(selected, [true, false, false, false]);
    await click(2, "Shift"); // Shift: a range from the last selected
    await app.settles(selected, [true, true, true, false]);
    await click(1, "Control"); // Ctrl: toggles one
    await app.settles(selected, [true, false, true, false]);
    await click(3);
    await app.settles(selected, [false, false, false, true]);

    list = await app.execute(rows);
    const victim = list.find((r) => r.name === "picked.mkv");
    const button = await app.element(`return document.querySelector('[data-video-id="${victim.id}"] [title="Remove from queue"]');`);
    await app.click(button);
    await waitForRows(app, (l) => !l.some((r) => r.id === victim.id));
    assert.ok(!(await app.invoke("list_videos")).some((v) => v.id === victim.id));
  });

  test("screenshots of the queue with videos in several states", async () => {
    // a queued job behind a running one, a video marked to skip its preview, and one selected row
    const list = await app.execute(rows);
    const ready = list.find((r) => r.chip === "ready");
    const slowSource = clip("queued behind.mp4", { seconds: 30, size: "1280x720" });
    const runner = clip("running now.mp4", { seconds: 30, size: "1280x720" });
    await browse(app, slowSource);
    await browse(app, runner);
    // Each pick is probed on its own, so either row may come first.
    const all = await waitForRows(app, (l) => ["running now.mp4", "queued behind.mp4"].every((n) => l.some((r) => r.name === n)));
    const preset = await basePreset(app);
    preset.video.speedPreset = "veryslow";
    preset.video.qualityMode = { type: "crf", value: 16 };
    for (const name of ["running now.mp4", "queued behind.mp4"]) {
      const row = all.find((r) => r.name === name);
      await app.convert(row.id, preset, join(home.home, "out", `${name}.mp4`));
    }
    await app.invoke("set_video_skip_preview", { id: ready.id, skipPreview: true });
    await app.refreshStores(); // as the editor does after the commands it sends
    await browse(app, copy(join(home.home, "running now.mp4"), "copy of running.mp4"));
    await waitForRows(app, (l) => l.some((r) => r.chip === "enc") && l.some((r) => r.chip === "queued") && l.some((r) => r.text.includes("FAST")));
    await app.click(await app.element(`return document.querySelector('[data-video-id="${ready.id}"] button[aria-pressed]');`));
    // every picture that can be made is there (the vanished source has none)
    await waitForRows(app, (l) => l.filter((r) => !r.thumbnail).every((r) => r.name === "vanishing.mp4"));
    await sleep(1000);
    await app.screenshots("queue-states");

    // Clear removes the completed jobs (not the videos) and counts them in its label.
    const clear = await app.element("return [...document.querySelectorAll('button')].find((b) => /^Clear \\(\\d+\\)$/.test(b.innerText.trim()));");
    assert.equal(await app.text(clear), "Clear (1)");
    await app.click(clear);
    await app.until("return [...document.querySelectorAll('button')].some((b) => b.innerText.trim() === 'Clear (0)' && b.disabled);");
    assert.ok(!(await app.invoke("list_jobs")).some((j) => j.status === "completed"));
  });

  test("removing videos while they convert stops their conversions first: no ffmpeg, no file, and the counts follow at once", async () => {
    const list = await app.execute(rows);
    const outputs = {
      "queued behind.mp4": join(home.home, "out", "queued behind.mp4.mp4"),
      "running now.mp4": join(home.home, "out", "running now.mp4.mp4"),
    };
    // ffmpeg writes a hidden file of the job's own beside the output until the output is whole.
    const jobs = await app.invoke("list_jobs");
    const partials = Object.fromEntries(
      Object.entries(outputs).map(([name, output]) => [name, join(dirname(output), `.reelmint-${jobs.find((j) => j.outputPath === output).id}.part.mp4`)]),
    );
    await until(() => existsSync(partials["running now.mp4"]), "the running conversion to write");
    assert.match(await app.execute("return document.querySelector('footer').innerText"), /[12] running/);
    for (const name of ["queued behind.mp4", "running now.mp4"]) {
      const row = list.find((r) => r.name === name);
      await app.click(await app.element(`return document.querySelector('[data-video-id="${row.id}"] [title="Remove from queue"]');`));
      await waitForRows(app, (l) => !l.some((r) => r.id === row.id));
      assert.deepEqual(ffmpegsNaming(partials[name]), [], `no ffmpeg writes ${name}'s output once its row is gone`);
      assert.equal(existsSync(partials[name]), false, `${name}'s partial output is gone`);
      assert.equal(existsSync(outputs[name]), false, `${name} has no output`);
    }
    // No job is left running and nothing counts one: the footer and the header said so when the rows went.
    assert.match(await app.execute("return document.querySelector('footer').innerText"), /0 running/);
    assert.equal(await app.execute("return document.querySelector('[data-testid=running-dot]')"), null);
    const videoIds = new Set(list.filter((r) => r.name in outputs).map((r) => r.id));
    assert.deepEqual(
      (await app.invoke("list_jobs")).filter((j) => videoIds.has(j.videoId)),
      [],
    );
  });
});

// Live ffmpeg processes (of any parent) whose arguments name `path`.
function ffmpegsNaming(path) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      if (stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) === "Z") continue;
      const args = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
      if (args[0].endsWith("ffmpeg") && args.includes(path)) found.push(Number(pid));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

async function until(check, what, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

function copy(from, name) {
  const to = join(from, "..", name);
  copyFileSync(from, to);
  return to;
}

// The system file dialog (GTK's own under the virtual display), found by its title.
function findDialog(wait) {
  const args = ["search", "--onlyvisible", "--name", "^Open$"];
  if (wait) args.splice(1, 0, "--sync");
  try {
    return xdotool(...args).split("\n")[0];
  } catch {
    return null;
  }
}

// Opens the dialog with "Browse files" and picks `path` by typing it into the dialog's location field.
async function browse(app, path) {
  await app.click(await app.byRole("button", "Browse files"));
  const dialog = findDialog(true);
  xdotool("windowfocus", "--sync", dialog);
  await sleep(300);
  xdotool("key", "ctrl+l");
  await sleep(200);
  xdotool("type", "--delay", "10", path);
  await sleep(200);
  xdotool("key", "Return");
  await dialogClosed(app);
}

// The dialog is another program, closing in its own time: the next one must not find this one still there.
function dialogClosed(app) {
  return app.waitFor(() => findDialog(false) === null, "the file dialog to close");
}
