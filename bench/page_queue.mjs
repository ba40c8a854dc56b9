// The queue list in the real window under a large history: 1,000 videos and 10,000 jobs in the database, 8 jobs
// sending progress twice a second. Prints where fetching both lists goes (goal ≤ 200 ms, beside the page's
// JSON.parse of the same bytes), the list's first render after the data arrives, the main-thread cost of
// one progress event (and how many rows it re-rendered), and scroll frame times. Goals: first render ≤ 300 ms,
// one progress event ≤ 2 ms at the median with one row re-rendered, scroll frames < 16 ms. Then the history opened
// over the 10,000 jobs, from the click to the first frame painted with its rows, beside WebKit drawing the same dialog
// as static markup and the history over 10 jobs, and the library shown with 10,000 files (goals ≤ 100 ms).
//
// The page's clock ticks in whole milliseconds, so a single reading is ±1 ms: means are printed beside medians, and
// a frame counts as late only when it took a second display period (the idle frames give the period). The raw tool
// for scrolling is WebKit itself: the same rows as static markup in a plain scrolling box, scrolled the same way.
//
// Run by the `page_queue` script in the build's bench folder (bench/run.sh page_queue), on a virtual display.

import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { App, makeClip, makeHome, sleep } from "../tests/e2e/harness.mjs";

const VIDEOS = 1000;
const JOBS = 10000;
const RUNNING = 8;
const SECONDS = 10;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const ms = (x) => `${x.toFixed(2)} ms`;
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;

// Times 120 frames of the list; each frame scrolls it by `step` px (0: left alone). Returns the frame lengths and,
// for each scroll event, the main-thread time from its first listener to the layout after its last.
async function frameTimes(step, selector = "[data-testid=video-list] [data-radix-scroll-area-viewport]") {
  return app.session.executeAsync(`
    const [step, selector, done] = arguments;
    const viewport = document.querySelector(selector);
    const frames = [];
    const work = [];
    let began = null;
    // Capture on the document runs before the list's own listener; the one added here last runs after it.
    const first = () => { began = performance.now(); };
    const last = () => {
      if (began === null) return;
      document.body.offsetHeight;
      work.push(performance.now() - began);
      began = null;
    };
    document.addEventListener("scroll", first, true);
    viewport.addEventListener("scroll", last);
    let previous = null;
    let n = 0;
    const frame = (t) => {
      if (previous !== null) frames.push(t - previous);
      previous = t;
      if (step > 0) viewport.scrollTop += step;
      if (++n < 121) requestAnimationFrame(frame);
      else {
        document.removeEventListener("scroll", first, true);
        viewport.removeEventListener("scroll", last);
        done({ frames, work });
      }
    };
    requestAnimationFrame(frame);`, step, selector);
}

// Puts the raw tool's list beside the real one: the markup of a drawn row copied 1,000 times into a plain scrolling
// box of the same size and place, above the page (a row that is not running: nothing in it animates). No script runs while it scrolls.
async function addStaticCopy() {
  await app.session.execute(`
    const viewport = document.querySelector('[data-testid=video-list] [data-radix-scroll-area-viewport]');
    const rect = viewport.getBoundingClientRect();
    const drawn = [...document.querySelectorAll('[data-testid=video-list] [data-index]')];
    const row = drawn.find((r) => r.querySelector('[data-testid=running-line]') === null).innerHTML;
    const box = document.createElement('div');
    box.id = 'bench-static-copy';
    box.style.cssText = 'position:fixed;overflow:auto;z-index:1000;background:hsl(var(--background));' +
      'left:' + rect.left + 'px;top:' + rect.top + 'px;width:' + rect.width + 'px;height:' + rect.height + 'px';
    box.innerHTML = Array.from({ length: ${VIDEOS} }, () => '<div>' + row + '</div>').join('');
    document.body.appendChild(box);`);
}

const home = makeHome("reelmint-bench-");
let app;
try {
  // One real video and one real finished job give the stored forms the rest are copied from.
  app = await App.start(home.xdg);
  const clip = makeClip(join(home.home, "source.mp4"), { seconds: 1, size: "320x240" });
  const video = await app.invoke("add_video", { path: clip });
  const preset = (await app.invoke("list_presets"))[0];
  const job = await app.invoke("create_job", { videoId: video.id, preset, outputPath: join(home.home, "out", "o.mp4") });
  await app.invoke("approve_preview", { jobId: job.id });
  for (let i = 0; i < 300; i++) {
    const [j] = await app.invoke("list_jobs");
    if (j.status === "completed" || j.status === "failed") break;
    await sleep(100);
  }
  for (let i = 0; i < 50 && (await app.invoke("list_videos"))[0].thumbnailPath === null; i++) await sleep(100);
  await app.stop();
  app = undefined;

  const db = join(home.dataDir, "reelmint.db");
  mkdirSync(join(home.home, "videos"), { recursive: true });
  const sql = `
    PRAGMA foreign_keys = ON;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${VIDEOS - 1})
    INSERT INTO videos (id, source_path, filename, added_at, metadata_json, trim_json, thumbnail_path, skip_preview)
      SELECT printf('00000000-0000-4000-8000-%012x', i), '${home.home}/videos/clip ' || i || '.mp4', 'clip ' || i || '.mp4',
             strftime('%Y-%m-%dT%H:%M:%S+00:00', '2026-01-01', '+' || i || ' seconds'),
             v.metadata_json, NULL, v.thumbnail_path, i % 7 = 0
      FROM n, (SELECT * FROM videos LIMIT 1) AS v;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${JOBS - 1})
    INSERT INTO jobs (id, video_id, preset_snapshot, output_path, status, created_at, started_at, finished_at,
                      progress_json, preview_json, error)
      SELECT printf('00000000-0000-4000-9000-%012x', i), printf('00000000-0000-4000-8000-%012x', 1 + i % ${VIDEOS - 1}),
             j.preset_snapshot, '${home.home}/out/o' || i || '.mp4',
             CASE i % 10 WHEN 0 THEN 'failed' WHEN 1 THEN 'cancelled' ELSE 'completed' END,
             strftime('%Y-%m-%dT%H:%M:%S+00:00', '2026-02-01', '+' || i || ' seconds'), j.started_at, j.finished_at,
             j.progress_json, NULL, CASE i % 10 WHEN 0 THEN 'ffmpeg exited with status 1' ELSE NULL END
      FROM n, (SELECT * FROM jobs LIMIT 1) AS j;`;
  execFileSync("sqlite3", [db], { input: sql });

  app = await App.start(home.xdg);
  await app.until(`return document.querySelectorAll('[data-testid=video-list-item]').length > 0 &&
    window.__reelmintStores.jobs.getState().jobs.length === ${JOBS}`, 60000);

  // Where the fetch goes, one list at a time: the reply's text arriving (the back end's answer, its conversion to a
  // script string and WebKit's reply to the page), JSON.parse of that text, the table's rows made into jobs, and the
  // jobs store taking the list (its index, tally and interrupted list). The jobs are also read once in their whole
  // form, one object per job, for the cost of moving and parsing that.
  const phases = [];
  for (let round = 0; round < 5; round++) {
    phases.push(
      await app.session.executeAsync(`
        const done = arguments[0];
        const { jobs } = window.__reelmintStores;
        const { jobsFromTable } = window.__reelmintReads;
        const post = (cmd, args) => window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, args }));
        const timed = async (read) => {
          const t0 = performance.now();
          const text = await read();
          const arrive = performance.now() - t0;
          const t1 = performance.now();
          const ok = JSON.parse(text).ok;
          return { ok, bytes: text.length, arrive, parse: performance.now() - t1 };
        };
        const pause = () => new Promise((resolve) => setTimeout(resolve, 50));
        (async () => {
          const held = jobs.getState().jobs;
          const table = await timed(() => post("list_jobs", { table: true }));
          const t0 = performance.now();
          const list = jobsFromTable(table.ok);
          const expand = performance.now() - t0;
          const t1 = performance.now();
          jobs.getState().replaceJobs(list);
          const derive = performance.now() - t1;
          jobs.getState().replaceJobs(held);
          await pause();
          const videos = await timed(() => post("list_videos", {}));
          await pause();
          const whole = await timed(() => post("list_jobs", {}));
          done({
            table: { bytes: table.bytes, arrive: table.arrive, parse: table.parse, expand, derive },
            videos: { bytes: videos.bytes, arrive: videos.arrive, parse: videos.parse },
            whole: { bytes: whole.bytes, arrive: whole.arrive, parse: whole.parse },
          });
        })();`),
    );
  }
  const mb = (bytes) => `${(bytes / 1e6).toFixed(1)} MB`;
  const phase = (list, key) => ms(median(phases.map((p) => p[list][key])));
  console.log(`jobs as a table, ${mb(phases[0].table.bytes)}: the text arrives in ${phase("table", "arrive")} (back end, script string, WebKit's reply), JSON.parse ${phase("table", "parse")}, rows made jobs ${phase("table", "expand")}, the store takes them ${phase("table", "derive")} (medians)`);
  console.log(`videos, ${mb(phases[0].videos.bytes)}: the text arrives in ${phase("videos", "arrive")}, JSON.parse ${phase("videos", "parse")}`);
  console.log(`the same jobs one object each (the whole form), ${mb(phases[0].whole.bytes)}: the text arrives in ${phase("whole", "arrive")}, JSON.parse ${phase("whole", "parse")}`);

  // First render after the data arrives: the lists are fetched through the bridge as the page reads them, then
  // handed to the stores in one task; the time runs until React has committed and the browser has laid the list out.
  const first = [];
  for (let round = 0; round < 5; round++) {
    first.push(
      await app.session.executeAsync(`
        const done = arguments[0];
        const { videos, jobs } = window.__reelmintStores;
        const { listVideos, listJobs } = window.__reelmintReads;
        videos.setState({ videos: [] });
        jobs.getState().replaceJobs([]);
        requestAnimationFrame(() => setTimeout(async () => {
          const fetchStart = performance.now();
          const [v, j] = await Promise.all([listVideos(), listJobs()]);
          const fetched = performance.now();
          videos.setState({ videos: v });
          jobs.getState().replaceJobs(j);
          queueMicrotask(() => {
            document.body.offsetHeight;
            const rendered = performance.now();
            const rows = document.querySelectorAll('[data-testid=video-list-item]').length;
            requestAnimationFrame(() => setTimeout(() => done({ fetch: fetched - fetchStart, render: rendered - fetched, painted: performance.now() - fetched, rows }), 0));
          });
        }, 0));`),
    );
  }
  const parsed = median(phases.map((p) => p.table.parse + p.videos.parse));
  console.log(`data: ${VIDEOS} videos, ${JOBS} jobs; rows drawn: ${first[0].rows}`);
  console.log(`bridge fetch of both lists as the page reads them: median ${ms(median(first.map((f) => f.fetch)))} (goal ≤ 200 ms); of which the page's JSON.parse of the same ${mb(phases[0].table.bytes + phases[0].videos.bytes)}: median ${ms(parsed)}`);
  console.log(`first render after the data arrives: median ${ms(median(first.map((f) => f.render)))}, max ${ms(Math.max(...first.map((f) => f.render)))} (goal ≤ 300 ms); to the next painted frame ${ms(median(first.map((f) => f.painted)))}`);
  console.log(`ratio first render / bridge fetch: ${(median(first.map((f) => f.render)) / median(first.map((f) => f.fetch))).toFixed(2)}`);

  // Progress: 8 running jobs of videos in view, each sending a sample twice a second, as the shell delivers events.
  const result = await app.session.executeAsync(
    `const [running, seconds, done] = arguments;
     const { videos, jobs } = window.__reelmintStores;
     const shown = videos.getState().videos.slice(0, running).map((v) => v.id);
     const index = jobs.getState().index;
     const ids = shown.map((vid) => jobs.getState().jobs[index.latestByVideo.get(vid)].id);
     for (const id of ids) window.__REELMINT_IPC__.emit("job-status-change", JSON.stringify({ jobId: id, oldStatus: "queued", newStatus: "running" }));
     const samples = [];
     const renders = [];
     let tick = 0;
     const total = seconds * 2 * running;
     const send = () => {
       const id = ids[tick % running];
       const percent = (tick / total) * 100;
       const payload = JSON.stringify({ jobId: id, progress: { percent, currentFps: 30.5, currentSpeed: 1.25, etaSeconds: 120 - tick / 2, framesProcessed: tick * 15 } });
       window.__reelmintRenders = {};
       const t0 = performance.now();
       window.__REELMINT_IPC__.emit("job-progress", payload);
       queueMicrotask(() => queueMicrotask(() => {
         document.body.offsetHeight;
         samples.push(performance.now() - t0);
         renders.push({ ...window.__reelmintRenders });
         tick++;
         if (tick < total) setTimeout(send, 1000 / (2 * running));
         else { delete window.__reelmintRenders; done({ samples, renders }); }
       }));
     };
     setTimeout(send, 200);`,
    RUNNING,
    SECONDS,
  );
  const rowsPerEvent = result.renders.map((r) => r.VideoListItem ?? 0);
  const others = new Set(result.renders.flatMap((r) => Object.keys(r)).filter((k) => k !== "VideoListItem"));
  console.log(`progress events: ${result.samples.length} (${RUNNING} jobs × 2/s × ${SECONDS} s)`);
  console.log(`one progress event, store update + re-render + layout: median ${ms(median(result.samples))}, mean ${ms(mean(result.samples))}, p95 ${ms(pct(result.samples, 0.95))} (goal ≤ 2 ms median)`);
  console.log(`rows re-rendered per event: median ${median(rowsPerEvent)}, max ${Math.max(...rowsPerEvent)} (goal 1); other counted views re-rendered: ${others.size === 0 ? "none" : [...others].join(", ")}`);

  // The machine's own pace: frames of the page left alone, with the running rows' animations as the scroll sees
  // them. A loaded machine shows here as idle frames already well over 16 ms.
  const idle = await frameTimes(0);
  console.log(`idle frames (baseline, nothing scrolled, ${RUNNING} rows animating): median ${ms(median(idle.frames))}, p95 ${ms(pct(idle.frames, 0.95))}`);

  // Scrolling: the list is scrolled 137 px a frame for 120 frames; each frame's length is timed, and so is the
  // main-thread work each scroll event causes (the list's handler, React's commit of the new rows, layout).
  const scroll = await frameTimes(137);
  await addStaticCopy();
  const raw = await frameTimes(137, "#bench-static-copy");
  await app.session.execute(`document.getElementById('bench-static-copy').remove();`);
  const period = median(idle.frames);
  const late = (frames) => frames.filter((f) => f >= 1.5 * period).length;
  console.log(`scroll frames: median ${ms(median(scroll.frames))}, mean ${ms(mean(scroll.frames))}, p95 ${ms(pct(scroll.frames, 0.95))}, max ${ms(Math.max(...scroll.frames))}; ${late(scroll.frames)} of ${scroll.frames.length} took a second display period (goal < 16 ms)`);
  console.log(`raw (WebKit scrolling the same rows as static markup): median ${ms(median(raw.frames))}, mean ${ms(mean(raw.frames))}, p95 ${ms(pct(raw.frames, 0.95))}, max ${ms(Math.max(...raw.frames))}; ${late(raw.frames)} of ${raw.frames.length} took a second display period`);
  console.log(`ratio to the raw: median ${(median(scroll.frames) / median(raw.frames)).toFixed(2)}, mean ${(mean(scroll.frames) / mean(raw.frames)).toFixed(2)}, p95 ${(pct(scroll.frames, 0.95) / pct(raw.frames, 0.95)).toFixed(2)}`);
  console.log(`scroll frame / idle frame: ${(median(scroll.frames) / median(idle.frames)).toFixed(2)}`);
  console.log(`main-thread work per scroll event: median ${ms(median(scroll.work))}, mean ${ms(mean(scroll.work))}, p95 ${ms(pct(scroll.work, 0.95))}, max ${ms(Math.max(...scroll.work))} (goal well under 16 ms)`);

  // Opening a view: from the click (or the store change) to the end of the first frame painted with its rows, over
  // the whole list and over its first 10 items. The rows are seen as React adds them (a mutation observer runs right
  // after the commit); a resize observer on the first of them then reports inside the rendering update that lays them
  // out, and a message posted from there is delivered once that update, paint included, has left the main thread.
  // The raw cost beside it is WebKit's own: the same dialog copied as static markup once drawn, and put in the page
  // the same way. The history's first opening also fetches its module.
  const openTimes = await app.session.executeAsync(`
    const done = arguments[0];
    const { jobs, workspace } = window.__reelmintStores;
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    const settled = async () => {
      await frame();
      await frame();
    };
    const painted = (selector, act) => new Promise((resolve) => {
      const channel = new MessageChannel();
      let committed = null;
      let laidOut = null;
      const sizes = new ResizeObserver(() => {
        if (laidOut !== null) return;
        laidOut = performance.now() - t0;
        channel.port2.postMessage(null);
      });
      channel.port1.onmessage = () => {
        sizes.disconnect();
        resolve({ committed, laidOut, ms: performance.now() - t0 });
      };
      const added = new MutationObserver(() => {
        const row = document.querySelector(selector);
        if (committed !== null || row === null) return;
        committed = performance.now() - t0;
        added.disconnect();
        sizes.observe(row);
      });
      added.observe(document.body, { childList: true, subtree: true });
      const t0 = performance.now();
      act();
    });
    const closed = async () => {
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      while (document.querySelector("[data-testid=history-dialog]") !== null) await frame();
    };
    // Each opening starts from the list given; once its first frame is drawn the history reads the whole list again,
    // and that answer is waited for after the timing, so the next opening is not timed while the page takes it in.
    // The last opening over the whole list keeps a copy of the dialog as drawn (its shade and its content).
    let copy = null;
    const openHistory = async (list, keepCopy = false) => {
      jobs.getState().replaceJobs(list);
      await settled();
      const shown = jobs.getState().jobs;
      const t0 = performance.now();
      const timing = await painted("[data-testid=history-row]", () => document.querySelector('[aria-label="Job history"]').click());
      while (jobs.getState().jobs === shown) await frame();
      const refetched = performance.now() - t0;
      if (keepCopy) {
        const content = document.querySelector("[data-testid=history-dialog]");
        copy = [content.previousElementSibling, content].map((node) => node.outerHTML).join("");
      }
      await closed();
      return { ...timing, refetched };
    };
    // The raw: the copy's markup put into the page in one go, no script running; each time a fresh document
    // fragment, so WebKit styles, lays out and paints it anew.
    const showCopy = async () => {
      await settled();
      const template = document.createElement("template");
      template.innerHTML = copy;
      const nodes = [...template.content.children];
      const timing = await painted("[data-testid=history-row]", () => document.body.append(...nodes));
      for (const node of nodes) node.remove();
      return timing;
    };
    (async () => {
      const all = jobs.getState().jobs;
      const history = { first: await openHistory(all), all: [], few: [], raw: [] };
      for (let i = 0; i < 5; i++) history.all.push(await openHistory(all, i === 4));
      for (let i = 0; i < 5; i++) history.few.push(await openHistory(all.slice(0, 10)));
      jobs.getState().replaceJobs(all);
      history.copied = copy.slice(0, 80);
      for (let i = 0; i < 5; i++) history.raw.push(await showCopy());

      // The library: the workspace is switched (its folder scan of an empty folder finishes first), then the
      // entries are set as a scan would set them.
      const entry = (i) => ({ path: "/videos/clip " + i + ".mp4", filename: "clip " + i + ".mp4", sizeBytes: 1048576 + i,
        metadata: { durationSeconds: 12.5, width: 1920, height: 1080, framerate: 30, videoCodec: "h264", audioCodec: "aac",
        bitrateKbps: 8000, sizeBytes: 1048576 + i, hasAudio: true, pixelFormat: "yuv420p" } });
      const many = Array.from({ length: ${JOBS} }, (_, i) => entry(i));
      workspace.getState().setWorkspace("library");
      workspace.setState({ libraryFolder: ${JSON.stringify(join(home.home, "videos"))} });
      while (workspace.getState().libraryLoading || document.querySelector("[data-testid=library-workspace]") === null) await frame();
      const showLibrary = async (entries) => {
        workspace.setState({ libraryEntries: [], libraryLoading: false, libraryError: null });
        while (document.querySelector("[data-testid=library-no-entries]") === null) await frame();
        await settled();
        const timing = await painted("[data-testid^=library-card-]", () => workspace.setState({ libraryEntries: entries }));
        return { ...timing, cards: document.querySelectorAll("[data-testid^=library-card-]").length };
      };
      const library = { all: [], few: [] };
      for (let i = 0; i < 5; i++) library.all.push(await showLibrary(many));
      for (let i = 0; i < 5; i++) library.few.push(await showLibrary(many.slice(0, 10)));
      workspace.getState().setWorkspace("queue");
      done({ history, library });
    })();`);
  const { history, library } = openTimes;
  if (!/^<div[^>]*fixed inset-0/.test(history.copied)) throw new Error(`the copy does not start with the dialog's shade: ${history.copied}`);
  const med = (runs, key = "ms") => median(runs.map((r) => r[key]));
  const historyAll = med(history.all);
  const historyRaw = med(history.raw);
  console.log(`history opened over ${JOBS} jobs, click to the first frame painted with rows: first (module fetched) ${ms(history.first.ms)}, then median ${ms(historyAll)}, mean ${ms(mean(history.all.map((r) => r.ms)))} (goal ≤ 100 ms); rows committed by React at ${ms(med(history.all, "committed"))}, laid out at ${ms(med(history.all, "laidOut"))}`);
  console.log(`raw (WebKit drawing the same dialog as static markup): median ${ms(historyRaw)}, of which laid out at ${ms(med(history.raw, "laidOut"))}; ratio ${(historyAll / historyRaw).toFixed(2)}`);
  console.log(`history over 10 jobs: median ${ms(med(history.few))}; ratio ${JOBS} / 10 jobs ${(historyAll / med(history.few)).toFixed(2)}`);
  console.log(`the whole list read again once the history is drawn, in place: median ${ms(med(history.all, "refetched"))} after the click (the bridge fetch above, then the list replaced)`);
  const libraryAll = med(library.all);
  const libraryFew = med(library.few);
  console.log(`library shown with ${JOBS} files (${library.all[0].cards} cards drawn), to the first frame painted with cards: median ${ms(libraryAll)} (goal ≤ 100 ms); with 10 files median ${ms(libraryFew)}; ratio ${(libraryAll / libraryFew).toFixed(2)}`);
} finally {
  await app?.stop();
  home.remove();
}
