// What the program says when it cannot do what was asked, in the real window with the real back end and ffmpeg:
// files dropped that cannot be added are named with the reason in one notice, and the queue shows files while they
// are being added; files dropped on the Library are answered; Convert All after a restart says why it cannot act;
// opening an output that went to the trash says so; many notices fold into "and N more" below the header and clear
// of an open dialog's buttons; long names are shortened once and text wraps between words; the confirmation shows
// the name that is really written; an output folder that takes no file fails the conversion naming the folder.
// Screenshots of a long-name notice and of folded notices are kept in light and dark.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App, DRAG_SOURCE, PATIENCE_MS, dropFromDragSource, makeClip, makeHome, sleep } from "./harness.mjs";

const LONG_NAME = "Summer holiday at the lake with the whole family and the dog, second camera, final cut for grandma.mp4";
const LONG_NOTE = "Notes from the planning meeting about the holiday video, with every idea we had.txt";

// The texts as written: WebKitGTK's innerText drops the line breaks that white-space: pre-line shows.
const NOTICES = `return [...document.querySelectorAll('[data-testid=toast]')].map((t) => ({
  variant: t.dataset.variant,
  title: t.querySelector('[data-testid=toast-title]').textContent,
  description: t.querySelector('[data-testid=toast-description]')?.textContent ?? null,
}));`;

// The words of an element's text that the layout broke across two lines.
const SPLIT_WORDS = `const split = [];
  const walker = document.createTreeWalker(arguments[0], NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    for (const m of node.data.matchAll(/\\S+/g)) {
      const range = document.createRange();
      range.setStart(node, m.index);
      range.setEnd(node, m.index + m[0].length);
      const boxes = [...range.getClientRects()].filter((r) => r.width > 0);
      if (new Set(boxes.map((r) => Math.round(r.top))).size > 1) split.push(m[0]);
    }
  }
  return split;`;

/** The first notice whose title starts with `title`, once it shows. */
async function notice(app, title, timeoutMs = PATIENCE_MS) {
  await app.until(`return [...document.querySelectorAll('[data-testid=toast-title]')].some((t) => t.innerText.startsWith(${JSON.stringify(title)}));`, timeoutMs);
  return (await app.execute(NOTICES)).find((n) => n.title.startsWith(title));
}

/** The notice's element by its title. */
function noticeElement(app, title) {
  return app.element(
    `return [...document.querySelectorAll('[data-testid=toast]')].find((t) => t.querySelector('[data-testid=toast-title]').innerText.startsWith(${JSON.stringify(title)})) ?? null;`,
  );
}

/** Dismisses every notice through its own buttons, as a user would. */
async function dismissNotices(app) {
  const count = "return window.__reelmintStores.toasts.getState().toasts.length;";
  for (let left = await app.execute(count); left > 0; left = await app.execute(count)) {
    try {
      const button = await app.execute(
        "return document.querySelector('[data-testid=toast-fold] button') ?? document.querySelector('[data-testid=toast] button[aria-label=Dismiss]');",
      );
      await app.click(button);
    } catch (e) {
      // it left by itself between finding and clicking it, or even while the driver was handing it over
      if (!/stale element/.test(String(e?.message ?? e))) throw e;
      continue;
    }
    await app.until(`return window.__reelmintStores.toasts.getState().toasts.length < ${left};`);
  }
}

const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();

function folderDialog(wait) {
  try {
    return xdotool("search", ...(wait ? ["--sync"] : []), "--onlyvisible", "--name", "^Open Folder$").split("\n")[0];
  } catch {
    return null;
  }
}

// Picks `folder` in the system folder dialog that "Browse…" opens, by typing it as a user can: leave the
// dialog's "Recent" view (Alt+Home), then the location field (Ctrl+L), the path and Enter. The dialog is another
// program, so its own steps are paced; the page's answer is then waited for.
async function pickFolder(app, folder) {
  await app.click(await app.byTestId("settings-browse-output"));
  const dialog = folderDialog(true);
  xdotool("windowfocus", "--sync", dialog);
  await sleep(300);
  xdotool("key", "alt+Home");
  await sleep(300);
  xdotool("key", "ctrl+l");
  await sleep(200);
  xdotool("type", "--delay", "10", `${folder}/`);
  await sleep(300);
  xdotool("key", "Return");
  for (let i = 0; i < 50 && folderDialog(false) !== null; i++) await sleep(100);
  if (folderDialog(false) !== null) xdotool("key", "alt+o"); // Enter only went into the folder: choose it
  await app.waitFor(() => folderDialog(false) === null, "the folder dialog to close");
}

const rows = () => "return [...document.querySelectorAll('[data-testid=video-list-item]')].map((r) => r.querySelector('[data-testid=video-name]').title);";

describe("notices", () => {
  const home = makeHome("reelmint-e2e-notices-");
  const drop = join(home.home, "drop");
  const out = join(home.home, "out");
  let app;

  before(async () => {
    for (const dir of [drop, out, join(drop, "Holidays")]) mkdirSync(dir, { recursive: true });
    makeClip(join(drop, "good.mp4"), { seconds: 2 });
    makeClip(join(drop, "second.mp4"), { seconds: 2 });
    makeClip(join(drop, LONG_NAME), { seconds: 2 });
    writeFileSync(join(drop, "notes.txt"), "not a video");
    writeFileSync(join(drop, LONG_NOTE), "not a video either");
    writeFileSync(join(drop, "broken.mp4"), Buffer.alloc(4096, 7));
    app = await App.start(home.xdg);
    await app.invoke("update_settings", { settings: { ...(await app.invoke("get_settings")), defaultOutputFolder: out } });
    // The page reads its settings once at start: it starts again to know the folder.
    await app.reload();
    await app.until("return window.__reelmintStores.settings.getState().settings.defaultOutputFolder !== null;");
  });
  after(async () => {
    await app?.stop();
    home.remove();
  });

  test("a drop names each file it could not add, with the reason, in one notice; meanwhile the queue says files are coming", { skip: !DRAG_SOURCE }, async () => {
    // Every text the "Adding…" line shows is recorded, however briefly it is there.
    await app.execute(`window.__adding = [];
      new MutationObserver(() => {
        const line = document.querySelector('[data-testid=adding-videos]');
        if (line !== null && !window.__adding.includes(line.innerText)) window.__adding.push(line.innerText);
      }).observe(document.body, { childList: true, subtree: true, characterData: true });`);
    const paths = ["good.mp4", LONG_NOTE, "notes.txt", "broken.mp4", "Holidays"].map((n) => join(drop, n));
    await dropFromDragSource(app.session, paths, {
      step: [60, 80],
      whileOver: () => app.until("return document.querySelector('[data-testid=drop-zone]').dataset.dragging === 'true';"),
      afterDrop: () => app.until("return document.querySelector('[data-testid=drop-zone]').dataset.dragging === 'false';"),
    });
    const shown = await notice(app, "Couldn't add");
    assert.equal(shown.title, "Couldn't add 4 files");
    assert.equal(shown.variant, "error");
    const lines = shown.description.split("\n");
    // one line per file, folded after three; each names the file (long ones shortened, extension kept) and why
    assert.deepEqual(lines.map((l) => l.split(": ")[0]), ["Notes from the planning meeting….txt", "notes.txt", "broken.mp4", "and 1 more"]);
    assert.match(lines[1], /^notes\.txt: .*Invalid data/);
    assert.ok(!shown.description.includes(drop), `no paths, only names: ${shown.description}`);
    assert.equal((await app.execute(NOTICES)).filter((n) => n.variant === "error").length, 1, "one notice for the drop");
    assert.deepEqual(await app.execute(SPLIT_WORDS, await noticeElement(app, "Couldn't add")), [], "lines break between words");
    await app.screenshots("notice-drop-failures");
    assert.deepEqual(await app.execute(rows()), ["good.mp4"]);
    assert.deepEqual(await app.execute("return window.__adding;"), ["Adding 5 videos…"]);
    await app.until("return document.querySelector('[data-testid=adding-videos]') === null");
    await dismissNotices(app);
  });

  test("files dropped on the Library are named in a notice whose button adds them to the queue", { skip: !DRAG_SOURCE }, async () => {
    await app.click(await app.byTestId("workspace-library"));
    await app.byRole("heading", "Open a folder");
    await dropFromDragSource(app.session, [join(drop, "second.mp4"), join(drop, "notes.txt")], {
      step: [60, 80],
      // the library shows nothing while files are dragged over it; the drop itself is awaited below
      whileOver: async () => {},
      afterDrop: () => notice(app, "2 files not added"),
    });
    const shown = await notice(app, "2 files not added");
    assert.equal(shown.description, "Files dropped on the Library are not added to the queue: second.mp4, notes.txt");
    assert.equal(await app.execute("return document.querySelector('[data-testid=library-workspace], [data-testid=library-empty]') !== null;"), true);
    await app.click(await app.element(`return [...document.querySelectorAll('[data-testid=toast] button')].find((b) => b.innerText === 'Add to queue') ?? null;`));
    await app.byTestId("queue-sidebar");
    await app.until("return [...document.querySelectorAll('[data-testid=video-list-item] [data-testid=video-name]')].some((n) => n.title === 'second.mp4');");
    const failed = await notice(app, "Couldn't add 1 file");
    assert.match(failed.description, /^notes\.txt: /);
    await dismissNotices(app);
  });

  test("after a restart Convert All is disabled and says why; once a video has settings it converts that one and names the rest", async () => {
    for (const name of ["good.mp4", "second.mp4"]) {
      if (!(await app.invoke("list_videos")).some((v) => v.filename === name)) await app.invoke("add_video", { path: join(drop, name) });
    }
    await app.stop();
    app = await App.start(home.xdg);
    await app.until("return document.querySelectorAll('[data-testid=video-list-item]').length === 2");
    const convertAll = await app.byRole("button", "Convert All");
    assert.equal(await app.execute("return arguments[0].disabled;", convertAll), true);
    assert.equal(
      await app.attribute(await app.byTestId("convert-all-wrapper"), "title"),
      "No video has settings yet: select a video and choose how to convert it first",
    );
    // Showing a video in the editor gives it its settings.
    await app.click(await app.element("return document.querySelector('[data-testid=video-list-item] [title=\"second.mp4\"]')?.closest('button') ?? null;"));
    await app.until("return !document.querySelector('[data-testid=convert-all-wrapper] button').disabled;");
    const before = (await app.invoke("list_jobs")).length;
    await app.click(await app.byRole("button", "Convert All"));
    const shown = await notice(app, "Started 1 conversion");
    assert.equal(shown.description, "No settings chosen yet: good.mp4");
    const jobs = await app.invoke("list_jobs");
    assert.equal(jobs.length, before + 1);
    assert.equal(jobs[0].outputPath, join(out, "second_converted.mp4"));
    await dismissNotices(app);
  });

  test("Open on an output that went to the trash says the file is gone, from the notice and from the history", async () => {
    const job = (await app.invoke("list_jobs")).find((j) => j.outputPath === join(out, "second_converted.mp4"));
    await app.until(`return window.__reelmintStores.jobs.getState().jobs.some((j) => j.id === ${JSON.stringify(job.id)} && j.status === 'completed');`, 5 * PATIENCE_MS);
    const done = await notice(app, "Conversion complete");
    assert.equal(done.description, "Saved as second_converted.mp4");
    const trash = join(home.xdg, "Trash", "files");
    mkdirSync(trash, { recursive: true });
    renameSync(job.outputPath, join(trash, "second_converted.mp4"));

    const open = await app.element(`return [...document.querySelectorAll('[data-testid=toast] button')].find((b) => b.innerText === 'Open') ?? null;`);
    await app.click(open);
    const fromNotice = await notice(app, "Couldn't open second_converted.mp4");
    assert.equal(fromNotice.variant, "error");
    assert.match(fromNotice.description, /not found/);
    await dismissNotices(app);

    await app.press(["Control"], "y");
    const actions = await app.element(`return document.querySelector('[data-job-id="${job.id}"] [data-testid=output-actions]');`);
    await app.pick(actions, 'return byTestId("output-open");', "[role=menu]");
    const fromHistory = await notice(app, "Couldn't open second_converted.mp4");
    assert.match(fromHistory.description, /not found/);
    await app.press([], "\uE00C");
    await app.until("return document.querySelector('[data-testid=history-dialog], [role=dialog]') === null");
    await dismissNotices(app);
  });

  test("a long file name is shortened once, with its extension, and notice text wraps between words", async () => {
    const video = await app.invoke("add_video", { path: join(drop, LONG_NAME) });
    const preset = (await app.invoke("list_presets")).find((p) => p.video.codec === "H264" && p.container === "mp4");
    await app.convert(video.id, preset, join(out, LONG_NAME.replace(".mp4", "_converted.mp4")));
    const done = await notice(app, "Conversion complete", 5 * PATIENCE_MS);
    assert.equal(done.description, "Saved as Summer holiday at the lake with….mp4");
    const card = await noticeElement(app, "Conversion complete");
    const lines = await app.execute(
      "const d = arguments[0].querySelector('[data-testid=toast-description]'); return Math.round(d.getBoundingClientRect().height / parseFloat(getComputedStyle(d).lineHeight));",
      card,
    );
    assert.ok(lines <= 2, `${lines} lines`);
    assert.deepEqual(await app.execute(SPLIT_WORDS, card), []);
    await app.screenshots("notice-long-name");
    await dismissNotices(app);
  });

  test("seven failures show three notices and \"and 4 more\", clear of the history's buttons and below the header", async () => {
    const doomed = makeClip(join(home.home, "doomed.mp4"), { seconds: 2 });
    const video = await app.invoke("add_video", { path: doomed });
    rmSync(doomed); // each conversion fails at once
    const preset = (await app.invoke("list_presets")).find((p) => p.video.codec === "H264" && p.container === "mp4");

    // The failures arrive while the history is open. It is too wide for the notices beside it: they wait beneath
    // it, their time not running, and each of its buttons takes clicks.
    await app.click(await app.byRole("button", "Job history"));
    await app.byRole("heading", "Job history");
    for (let i = 0; i < 7; i++) await app.convert(video.id, preset, join(out, `doomed_${i}.mp4`));
    await app.until("return window.__reelmintStores.toasts.getState().toasts.filter((t) => t.title === 'Conversion failed').length === 7;", 5 * PATIENCE_MS);
    await app.until("return document.querySelector('[data-testid=toaster]').dataset.placement === 'under';");
    const blocked = await app.execute(`return [...document.querySelectorAll('[role=dialog] button')].filter((b) => {
        const r = b.getBoundingClientRect();
        if (r.width === 0 || r.bottom < 0 || r.top > innerHeight) return false;
        return !b.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
      }).map((b) => b.getAttribute('aria-label') ?? b.innerText);`);
    assert.deepEqual(blocked, []);
    await app.screenshots("notices-under-dialog");

    // Closed, the three newest show above "and 4 more", and every header button is reachable.
    await app.click(await app.byRole("button", "Close"));
    await app.until("return document.querySelector('[data-testid=toaster]').dataset.placement === 'corner';");
    assert.equal(await app.execute("return document.querySelector('[data-testid=toast-fold]')?.textContent;"), "and 4 moreDismiss all");
    const shown = await app.execute(NOTICES);
    assert.equal(shown.length, 3);
    assert.ok(shown.every((n) => n.title === "Conversion failed"));
    const covered = await app.execute(`const stack = document.querySelector('[data-testid=toaster]').getBoundingClientRect();
      const header = document.querySelector('header').getBoundingClientRect();
      return { above: stack.top < header.bottom, covered: [...document.querySelectorAll('header button')].filter((b) => {
        const r = b.getBoundingClientRect();
        return !b.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
      }).map((b) => b.getAttribute('aria-label') ?? b.innerText) };`);
    assert.deepEqual(covered, { above: false, covered: [] });
    await app.screenshots("notices-folded");
    await app.click(await app.element("return document.querySelector('[data-testid=toast-fold] button');"));
    await app.until("return document.querySelectorAll('[data-testid=toast]').length === 0");
  });

  test("the confirmation shows the name that will be written when the planned one is taken", async () => {
    writeFileSync(join(out, "good_converted.mp4"), "an earlier output");
    if (!(await app.invoke("list_videos")).some((v) => v.filename === "good.mp4")) {
      await app.invoke("add_video", { path: join(drop, "good.mp4") });
      await app.refreshStores();
    }
    await app.click(await app.element("return document.querySelector('[data-testid=video-list-item] [title=\"good.mp4\"]')?.closest('button') ?? null;"));
    await app.click(await app.byTestId("mode-manual"));
    await app.click(await app.byTestId("skip-preview"));
    await app.click(await app.byTestId("convert-now"));
    await app.until(`return document.querySelector('[data-testid=confirm-save-to]')?.innerText === ${JSON.stringify(`${out}/good_converted_2.mp4`)};`);
    await app.click(await app.byTestId("confirm-start"));
    await app.until("return document.querySelector('[data-testid=confirm-conversion]') === null");
    const jobs = await app.invoke("list_jobs");
    assert.equal(jobs.filter((j) => j.outputPath.startsWith(join(out, "good_converted")))[0].outputPath, join(out, "good_converted_2.mp4"));
  });

  test("Settings refuse an output folder where nothing can be written, saying why, and take a good one", async () => {
    await app.press(["Control"], ",");
    await app.byTestId("settings-dialog");
    const stored = (await app.invoke("get_settings")).defaultOutputFolder;
    // /sys takes no new file, not even from root
    await pickFolder(app, "/sys");
    const error = await app.byTestId("settings-output-folder-error");
    assert.match(await app.text(error), /That folder was not chosen\.\s+Cannot write to the output folder \/sys: Permission denied/);
    assert.equal(await app.execute("return document.querySelector('[data-testid=settings-output-folder]').value;"), stored);
    assert.equal((await app.invoke("get_settings")).defaultOutputFolder, stored);
    await app.screenshots("settings-folder-refused");

    const good = join(home.home, "Exports ok");
    mkdirSync(good);
    await pickFolder(app, good);
    await app.until("return document.querySelector('[data-testid=settings-output-folder-error]') === null;");
    assert.equal(await app.execute("return document.querySelector('[data-testid=settings-output-folder]').value;"), good);
    assert.equal((await app.invoke("get_settings")).defaultOutputFolder, good);
    await app.press([], "\uE00C");
    await app.until("return document.querySelector('[data-testid=settings-dialog]') === null");
  });

  test("an output folder that can no longer take files fails the conversion with the folder named", async () => {
    const gone = join(home.home, "Exports");
    mkdirSync(gone);
    await app.invoke("update_settings", { settings: { ...(await app.invoke("get_settings")), defaultOutputFolder: gone } });
    // The folder is fine when it is chosen, and turns into a file afterwards.
    rmSync(gone, { recursive: true });
    writeFileSync(gone, "a file where the folder was");
    await app.reload();
    await app.until("return document.querySelectorAll('[data-testid=video-list-item]').length > 0");
    await app.click(await app.element("return document.querySelector('[data-testid=video-list-item] [title=\"good.mp4\"]')?.closest('button') ?? null;"));
    await app.click(await app.byTestId("mode-manual"));
    await app.click(await app.byTestId("convert-now"));
    await app.click(await app.byTestId("confirm-start"));
    const failed = await notice(app, "Conversion failed", 5 * PATIENCE_MS);
    assert.match(failed.description, new RegExp(`folder ${gone.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}: Not a directory`));
  });
});
