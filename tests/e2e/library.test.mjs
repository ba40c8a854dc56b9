// The library workspace and the job history in the real window: a folder of generated clips is scanned,
// searched and selected, five go to the queue and are converted by real ffmpeg; the history shows them with
// their statuses and elapsed times, and its output actions act on the real files (a recording launcher stands
// in for the desktop's xdg-open).

import { after, before, describe, test } from "node:test";
import { execFileSync } from "node:child_process";
import assert from "node:assert/strict";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { App, PATIENCE_MS, makeClip, makeHome, sleep } from "./harness.mjs";
import { cards, contrastOnScreen, formatDuration, wheel } from "./viewHelpers.mjs";

const home = makeHome("reelmint-e2e-library-");
const library = join(home.home, "Videos: holiday-2024");
const out = join(home.home, "out");
const launcherDir = join(home.home, "bin");
const launcherLog = join(home.home, "launcher.log");
const probeLog = join(home.home, "probes.log");
// How many probes ran on the files of a folder so far (the scans', and those of adding a video).
const probesIn = (folder) => (existsSync(probeLog) ? readFileSync(probeLog, "utf8").split("\n").filter((p) => p.startsWith(`${folder}/`)).length : 0);
const libraryProbes = () => probesIn(library);

// Picks `folder` in the system's folder dialog, opened with "Folder", the way a user types it in.
async function chooseFolderInDialog(app, folder) {
  await app.click(await app.byTestId("library-change-folder"));
  const dialog = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "^Open Folder$"], { encoding: "utf8" }).trim().split("\n")[0];
  execFileSync("xdotool", ["windowfocus", "--sync", dialog]);
  await sleep(300);
  // Out of the "Recent" view first: there a typed folder cannot be chosen.
  execFileSync("xdotool", ["key", "alt+Home"]);
  await sleep(300);
  execFileSync("xdotool", ["key", "ctrl+l"]);
  await sleep(200);
  execFileSync("xdotool", ["type", "--delay", "10", folder]);
  await sleep(200);
  execFileSync("xdotool", ["key", "Return"]);
}

function makeLibrary() {
  mkdirSync(library, { recursive: true });
  const names = [];
  for (let i = 1; i <= 30; i++) {
    const name = i <= 3 ? `beach-day ${i}.mp4` : i === 4 ? "Beach: sunset 2.MOV" : `clip-${String(i).padStart(2, "0")}.mp4`;
    names.push(name);
  }
  // One clip made, the rest copied: the scan and the queue see 30 real videos without 30 encodes.
  const first = makeClip(join(home.home, "seed.mp4"), { seconds: 1, size: "160x120" });
  for (const name of names) copyFileSync(first, join(library, name));
  makeClip(join(library, names[5]), { seconds: 2, size: "320x240" });
  writeFileSync(join(library, "broken.mp4"), Buffer.alloc(4096, 7)); // not a video: the card says "unreadable"
  return names;
}

describe("the library and the job history", () => {
  let app;
  let names;

  before(async () => {
    names = makeLibrary();
    mkdirSync(launcherDir, { recursive: true });
    writeFileSync(join(launcherDir, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${launcherLog}'\n`);
    chmodSync(join(launcherDir, "xdg-open"), 0o755);
    // ffprobe behind a wrapper that notes the file of every probe, so the test can count the scans' probes.
    const ffprobe = execFileSync("sh", ["-c", "command -v ffprobe"], { encoding: "utf8" }).trim();
    writeFileSync(join(launcherDir, "ffprobe"), `#!/bin/sh\nfor a; do last=$a; done\nprintf '%s\\n' "$last" >> '${probeLog}'\nexec '${ffprobe}' "$@"\n`);
    chmodSync(join(launcherDir, "ffprobe"), 0o755);
    app = await App.start(home.xdg, { PATH: `${launcherDir}:${process.env.PATH}` });
  });
  after(async () => {
    await app?.stop();
    home.remove();
  });

  test("without a folder the library offers to choose one", async () => {
    await app.click(await app.byTestId("workspace-library"));
    await app.byRole("heading", "Open a folder");
    await app.screenshots("library-empty");
  });

  test("reopened in the library, the program scans the last folder: one card per file, unreadable ones marked", async () => {
    // The system folder dialog cannot be driven reliably under Xvfb; the folder comes from the stored recent
    // folders instead, the way the program reopens in the library workspace.
    const current = await app.invoke("get_settings");
    await app.invoke("update_settings", { settings: { ...current, uiMode: "library", libraryFolders: [library] } });
    await app.stop();
    app = await App.start(home.xdg, { PATH: `${launcherDir}:${process.env.PATH}` });
    await app.until("return document.querySelectorAll('[data-testid^=library-card-]').length === 31", 5 * PATIENCE_MS);
    // One scan, though both the reopening and the frame's rescan asked for the folder: each file probed once.
    assert.equal(libraryProbes(), 31);
    assert.equal(await app.text(await app.byTestId("library-folder")), library);
    const info = await app.text(await app.byTestId(`library-card-${names[5]}`));
    assert.match(info, /320×240 · 2s · \d+(\.\d+)? KB/);
    assert.match(await app.text(await app.byTestId("library-card-broken.mp4")), /unreadable/);
    assert.deepEqual((await app.invoke("get_settings")).libraryFolders, [library]);
    await app.screenshots("library-grid");
  });

  test("the search trims, ignores case, and says when nothing matches", async () => {
    const search = await app.byTestId("library-search");
    await app.type(search, "  BEACH ");
    await app.until("return document.querySelectorAll('[data-testid^=library-card-]').length === 4");
    assert.deepEqual((await cards(app)).sort(), ["Beach: sunset 2.MOV", "beach-day 1.mp4", "beach-day 2.mp4", "beach-day 3.mp4"]);
    await app.type(search, "zz");
    await app.byText('No videos match "  BEACH zz".');
    await app.type(search, "\uE003".repeat(20));
    await app.type(search, "clip-0");
    await app.until("return document.querySelectorAll('[data-testid^=library-card-]').length === 5");
  });

  test("select all under a search selects the hidden entries too; clear empties it", async () => {
    await app.click(await app.byTestId("library-card-clip-05.mp4"));
    await app.settles(async () => app.attribute(await app.byTestId("library-card-clip-05.mp4"), "aria-checked"), "true");
    await app.click(await app.byTestId("library-select-all"));
    await app.settles(async () => app.text(await app.byTestId("library-selected-count")), "31 selected");
    await app.click(await app.byTestId("library-clear-selection"));
    await app.until("return document.querySelector('[data-testid=library-selection-bar]') === null");
  });

  test("five selected videos go to the queue in selection order", async () => {
    const picked = ["clip-09.mp4", "clip-05.mp4", "clip-07.mp4", "clip-06.mp4", "clip-08.mp4"];
    for (const name of picked) await app.click(await app.byTestId(`library-card-${name}`));
    await app.settles(async () => app.text(await app.byTestId("library-selected-count")), "5 selected");
    await app.screenshots("library-selection");
    await app.click(await app.byTestId("library-add-to-queue"));
    await app.byText("Added 5 videos to queue");
    await app.until("return document.querySelector('[data-testid=library-selection-bar]') === null");
    const videos = await app.invoke("list_videos");
    assert.deepEqual(videos.map((v) => v.filename), picked);
    await app.click(await app.byRole("button", "Go to queue"));
    await app.byTestId("queue-sidebar");
    // back to the library: the folder is rescanned (a scan probes every file, slow on a busy machine) and the
    // search kept
    await app.click(await app.byTestId("workspace-library"));
    await app.until("return document.querySelectorAll('[data-testid^=library-card-]').length === 5", 5 * PATIENCE_MS);
    assert.equal(libraryProbes(), 31 + 31 + 5, "one more scan (and the five videos added were probed)");
  });

  test("choosing another folder in the system dialog scans it once, and choosing this one again too", async () => {
    const other = join(home.home, "Videos: other");
    mkdirSync(other, { recursive: true });
    for (const name of ["one.mp4", "two.mp4", "three.mp4"]) copyFileSync(join(library, "clip-10.mp4"), join(other, name));
    // The search for "clip-0" stays: the other folder shows no card, this one five again.
    for (const [folder, files, shown] of [[other, 3, 0], [library, 31, 5]]) {
      const before = probesIn(folder);
      await chooseFolderInDialog(app, folder);
      await app.until(`return document.querySelector('[data-testid=library-folder]')?.innerText === ${JSON.stringify(folder)}`);
      await app.until(`return document.querySelector('[data-testid=library-refresh] .animate-spin') === null && document.querySelectorAll('[data-testid^=library-card-]').length === ${shown}`, 5 * PATIENCE_MS);
      assert.equal(probesIn(folder) - before, files, `${folder}: each file probed once`);
    }
  });

  test("bulk send: the destination list opens above the button and closes on a click outside", async () => {
    await app.click(await app.byTestId("library-card-clip-05.mp4"));
    await app.click(await app.byTestId("library-send-to"));
    await app.byRole("listbox", "Pick destination");
    // each destination's dot stands out from the list in both themes (TikTok's black on the dark one too)
    for (const dark of [false, true]) {
      await app.execute("document.documentElement.classList.toggle('dark', arguments[0]);", dark);
      for (const id of ["tiktok", "slack", "whatsapp", "web"]) {
        let ratio = 0;
        // the colours may still be fading into the new theme
        await app.waitFor(async () => (ratio = await contrastOnScreen(app, await app.byTestId(`library-dest-dot-${id}`), { fill: true })) >= 3, "the contrast").catch(() => {});
        assert.ok(ratio >= 3, `${id} dot, ${dark ? "dark" : "light"}: contrast ${ratio.toFixed(2)}`);
      }
    }
    await app.screenshots("library-destinations");
    await app.execute("document.documentElement.classList.remove('dark');");
    await app.click(await app.byTestId("library-dest-backdrop"));
    await app.until("return document.querySelector('[role=listbox]') === null");
    await app.click(await app.byTestId("library-clear-selection"));
  });

  let jobs;
  test("the five convert with real ffmpeg; a vanished source fails and a long job is cancelled", async () => {
    const preset = (await app.invoke("list_presets")).find((p) => p.isBuiltin && p.container === "mp4");
    assert.ok(preset, "a built-in mp4 preset");
    const videos = await app.invoke("list_videos");
    for (const v of videos) {
      const job = await app.invoke("create_job", { videoId: v.id, preset, outputPath: join(out, v.filename.replace(".mp4", "_converted.mp4")) });
      await app.invoke("approve_preview", { jobId: job.id });
    }
    await app.waitFor(async () => {
      const list = await app.invoke("list_jobs");
      return list.length === 5 && list.every((j) => ["completed", "failed", "cancelled"].includes(j.status));
    }, "the five conversions to end", 600000);
    // a source that is gone by the time the job runs
    const doomed = join(home.home, "doomed.mp4");
    copyFileSync(join(library, "clip-10.mp4"), doomed);
    const gone = await app.invoke("add_video", { path: doomed });
    rmSync(doomed);
    const failing = await app.invoke("create_job", { videoId: gone.id, preset, outputPath: join(out, "doomed_converted.mp4") });
    await app.invoke("approve_preview", { jobId: failing.id });
    // a long one, cancelled while it runs
    const long = makeClip(join(home.home, "long.mp4"), { seconds: 120, size: "1280x720", rate: 30 });
    const longVideo = await app.invoke("add_video", { path: long });
    const slow = { ...preset, video: { ...preset.video, speedPreset: "veryslow" } };
    const running = await app.invoke("create_job", { videoId: longVideo.id, preset: slow, outputPath: join(out, "long_converted.mp4") });
    await app.invoke("approve_preview", { jobId: running.id });
    await app.waitFor(async () => {
      const list = await app.invoke("list_jobs");
      const status = (id) => list.find((j) => j.id === id)?.status;
      // Its ffmpeg runs once it has opened the hidden file it writes until the output is whole.
      const writing = existsSync(join(out, `.reelmint-${running.id}.part.mp4`));
      return status(failing.id) !== "queued" && status(failing.id) !== "running" && status(running.id) === "running" && writing;
    }, "the doomed job to end and the long one to run", 600000);
    await app.invoke("cancel_job", { id: running.id });
    // The cancel kills ffmpeg; it and the stopped worker store the same end, and whichever comes second changes
    // nothing: the history shows that row.
    jobs = await app.waitFor(async () => {
      const list = await app.invoke("list_jobs");
      return list.find((j) => j.id === running.id).error === "ffmpeg process was cancelled" && list;
    }, "the cancelled job's worker to store its end");
    assert.deepEqual(
      jobs.map((j) => j.status).sort(),
      ["cancelled", "completed", "completed", "completed", "completed", "completed", "failed"],
    );
    for (const j of jobs.filter((j) => j.status === "completed")) assert.ok(existsSync(j.outputPath), j.outputPath);
  });

  test("the history lists every job newest first with status, elapsed time and progress", async () => {
    await app.press(["Control"], "y");
    await app.byTestId("history-table");
    await app.until("return document.querySelectorAll('[data-testid=history-row]').length === 7");
    const rows = await app.execute(`return [...document.querySelectorAll('[data-testid=history-row]')].map((r) => ({
      id: r.dataset.jobId,
      output: r.querySelector('[data-testid=history-output]').innerText,
      title: r.querySelector('[data-testid=history-output]').title,
      status: r.querySelector('[data-testid=history-status]').innerText,
      elapsed: r.querySelector('[data-testid=history-elapsed]').innerText,
      progress: r.querySelector('[data-testid=history-progress]').innerText.trim(),
      progressTitle: r.querySelector('[data-testid=history-progress] [title]')?.title ?? null,
      requeue: r.querySelector('[data-testid=history-requeue]') !== null,
      actions: r.querySelector('[data-testid=output-actions]') !== null,
    }));`);
    const expected = [...jobs].sort((a, b) => Date.parse(b.createdAt) - Date.parse(a.createdAt));
    assert.deepEqual(rows.map((r) => r.id), expected.map((j) => j.id));
    for (const [row, job] of rows.map((r, i) => [r, expected[i]])) {
      assert.equal(row.title, job.outputPath);
      assert.equal(row.output, job.outputPath.split("/").pop());
      const seconds = (Date.parse(job.finishedAt) - Date.parse(job.startedAt)) / 1000;
      assert.equal(row.elapsed, formatDuration(seconds), `elapsed of ${row.output}`);
      const badge = { completed: "completed", failed: "failed", cancelled: "cancelled" }[job.status];
      assert.equal(row.status, badge);
      if (job.status === "completed") assert.equal(row.progress, "100%");
      else {
        // The cell leads with the cause (ffmpeg's own line naming the file), not the exit code around it.
        assert.equal(row.progress, job.error.replace(/^ffmpeg exited with code \d+: /, "").slice(0, 40));
        assert.equal(row.progressTitle, job.error);
      }
      assert.equal(row.requeue, job.status !== "completed");
      assert.equal(row.actions, job.status === "completed");
    }
    assert.equal(await app.text(await app.byTestId("history-footer")), "7 jobs · drag a video into the queue to add more.");
    await app.screenshots("history");
  });

  const row = (id) => app.element(`return document.querySelector('[data-testid=history-row][data-job-id="${id}"]');`);
  const menuItem = async (id, item) => {
    const menu = await app.element(`return document.querySelector('[data-job-id="${id}"] [data-testid=output-actions]');`);
    await app.pick(menu, `return byTestId(${JSON.stringify(item)});`, "[role=menu]");
  };

  test("open and reveal hand the real output to the desktop's launcher", async () => {
    const done = jobs.find((j) => j.status === "completed");
    await menuItem(done.id, "output-open");
    await menuItem(done.id, "output-reveal");
    await app.waitFor(() => existsSync(launcherLog) && readFileSync(launcherLog, "utf8").split("\n").length >= 3, "both launches");
    // no file manager answers on the test's session bus, so revealing opens the containing folder
    assert.deepEqual(readFileSync(launcherLog, "utf8").trim().split("\n"), [done.outputPath, dirname(done.outputPath)]);
  });

  test("delete asks first; declining keeps the file, accepting moves it to the trash", async () => {
    const done = jobs.filter((j) => j.status === "completed")[1];
    const question = "return document.querySelector('[data-testid=delete-output-dialog]');";
    await menuItem(done.id, "output-delete");
    const prompt = await app.text(await app.element(question));
    assert.ok(prompt.includes(`Delete ${done.outputPath.split("/").pop()}?`) && prompt.includes(done.outputPath), prompt);
    await app.click(await app.byTestId("confirm-dialog-cancel"));
    await app.until(`${question.replace(";", "")} === null;`);
    await sleep(500);
    assert.ok(existsSync(done.outputPath));
    await menuItem(done.id, "output-delete");
    await app.click(await app.byTestId("confirm-dialog-confirm"));
    await app.waitFor(() => !existsSync(done.outputPath), "the output to go");
    assert.ok(!existsSync(done.outputPath), "the output is gone from its folder");
    const trashed = readdirSync(join(home.xdg, "Trash", "files"));
    assert.ok(trashed.includes(done.outputPath.split("/").pop()), `in the trash: ${trashed}`);
    // the job stays completed in the history
    assert.equal(await app.attribute(await row(done.id), "data-status"), "completed");
  });

  test("remove from history deletes the row only; requeue puts a cancelled job back in the queue", async () => {
    const done = jobs.filter((j) => j.status === "completed")[2];
    await menuItem(done.id, "output-remove");
    await app.until(`return document.querySelector('[data-job-id="${done.id}"]') === null`);
    assert.ok(existsSync(done.outputPath));
    assert.equal(await app.text(await app.byTestId("history-footer")), "6 jobs · drag a video into the queue to add more.");

    const cancelled = jobs.find((j) => j.status === "cancelled");
    await app.click(await app.element(`return document.querySelector('[data-job-id="${cancelled.id}"] [data-testid=history-requeue]');`));
    await app.until(`const r = document.querySelector('[data-job-id="${cancelled.id}"]'); return r !== null && ['queued', 'running'].includes(r.dataset.status);`);
    // it runs again with a live bar; cancel it so the run ends quietly
    await app.until(`return document.querySelector('[data-job-id="${cancelled.id}"] [role=progressbar]') !== null`);
    await app.invoke("cancel_job", { id: cancelled.id });
    await app.until(`return document.querySelector('[data-job-id="${cancelled.id}"]')?.dataset.status === 'cancelled'`);
  });

  test("a long history draws the rows in view; the oldest job is reached by scrolling to the end", async () => {
    // Hundreds of older jobs copied from a finished one, as a long-used program would hold them.
    await app.press([], "\uE00C");
    await app.until("return document.querySelector('[data-testid=history-dialog]') === null");
    await app.stop();
    const older = 400;
    execFileSync("sqlite3", [join(home.dataDir, "reelmint.db")], {
      input: `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${older})
        INSERT INTO jobs (id, video_id, preset_snapshot, output_path, status, created_at, started_at, finished_at, progress_json, preview_json, error)
        SELECT printf('00000000-0000-4000-9000-%012x', i), j.video_id, j.preset_snapshot, '${out}/older ' || i || '.mp4', 'completed',
               strftime('%Y-%m-%dT%H:%M:%S+00:00', '2020-01-01', '+' || (${older} - i) || ' minutes'), j.started_at, j.finished_at,
               j.progress_json, NULL, NULL
        FROM n, (SELECT * FROM jobs WHERE status = 'completed' LIMIT 1) AS j;`,
    });
    const oldest = "00000000-0000-4000-9000-" + older.toString(16).padStart(12, "0");
    app = await App.start(home.xdg, { PATH: `${launcherDir}:${process.env.PATH}` });
    await app.press(["Control"], "y");
    await app.byTestId("history-table");
    const total = 6 + older;
    await app.settles(async () => app.text(await app.byTestId("history-footer")), `${total} jobs · drag a video into the queue to add more.`);
    await app.until("return document.querySelectorAll('[data-testid=history-row]').length > 0");
    const drawn = await app.execute("return document.querySelectorAll('[data-testid=history-row]').length;");
    assert.ok(drawn < total / 4, `${drawn} of ${total} rows drawn`);
    assert.equal(await app.execute(`return document.querySelector('[data-job-id="${oldest}"]');`), null);

    // The wheel over the list takes it to its end, where the oldest job is drawn.
    const list = await app.byTestId("history-scroll");
    const viewport = "document.querySelector('[data-testid=history-scroll] [data-radix-scroll-area-viewport]')";
    await app.waitFor(async () => {
      await wheel(app, list, 20000);
      await app.afterEvents();
      return app.execute(`const v = ${viewport}; return v.scrollTop + v.clientHeight >= v.scrollHeight - 1;`);
    }, "the list scrolled to its end");
    const last = await app.element(`return document.querySelector('[data-job-id="${oldest}"]');`);
    assert.equal(await app.attribute(last, "data-status"), "completed");
    assert.equal(await app.text(await app.element(`return document.querySelector('[data-job-id="${oldest}"] [data-testid=history-output]');`)), `older ${older}.mp4`);
    await app.screenshots("history-long");
  });

  test("the page holds the long history exactly as the back end lists it", async () => {
    const listed = await app.invoke("list_jobs");
    assert.ok(listed.length > 400, `${listed.length} jobs`);
    await app.refreshStores();
    assert.deepEqual(await app.execute("return window.__reelmintStores.jobs.getState().jobs;"), listed);
  });

  test("the history opens with the jobs the page holds, then reads the list for what no event told", async () => {
    await app.press([], "\uE00C");
    await app.until("return document.querySelector('[data-testid=history-dialog]') === null");
    const held = await app.execute("return window.__reelmintStores.jobs.getState().jobs.length;");
    // A finished job written behind the page's back: no event tells the page of it.
    const unheard = "00000000-0000-4000-9000-ffffffffffff";
    execFileSync("sqlite3", [join(home.dataDir, "reelmint.db")], {
      input: `INSERT INTO jobs (id, video_id, preset_snapshot, output_path, status, created_at, started_at, finished_at, progress_json, preview_json, error)
        SELECT '${unheard}', video_id, preset_snapshot, '${out}/unheard.mp4', 'completed', strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '+1 day'),
               started_at, finished_at, progress_json, NULL, NULL
        FROM jobs WHERE status = 'completed' LIMIT 1;`,
    });
    // What the footer says in each frame from the key press on.
    await app.execute(`window.__footers = [];
      const note = () => {
        const footer = document.querySelector('[data-testid=history-footer]');
        if (footer !== null) window.__footers.push(footer.textContent);
        if (!window.__footersDone) requestAnimationFrame(note);
      };
      requestAnimationFrame(note);`);
    await app.press(["Control"], "y");
    await app.element(`return document.querySelector('[data-job-id="${unheard}"]');`);
    const footers = await app.execute("window.__footersDone = true; return window.__footers;");
    assert.equal(footers[0], `${held} jobs · drag a video into the queue to add more.`, "the first frame drawn");
    assert.equal(footers.at(-1), `${held + 1} jobs · drag a video into the queue to add more.`);
  });
});
