// Invoke benchmark: the round trip of a trivial command (get_settings) through the real bridge, from the page to the
// back end and back, timed in the page, 10,000 calls one after another; once with the program idle and once while 8
// conversions run and report progress. The raw tool is the same bridge answering a call the shell refuses before
// any command body runs (an unknown command): WebKit's own message round trip with our envelope around it.
// Goals: median <= 1 ms, 99th percentile <= 5 ms.
//
//   node bench/invoke.mjs            (on a display: xvfb-run; REELMINT_PROGRAM names the program)

import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver } from "../tests/shell/webdriver.mjs";

const PROGRAM = process.env.REELMINT_PROGRAM;
if (!PROGRAM) throw new Error("REELMINT_PROGRAM names the program");
const CALLS = Number(process.env.REELMINT_BENCH_CALLS ?? 10000);

const home = realpathSync(mkdtempSync(join(tmpdir(), "reelmint-bench-invoke-")));
const env = {
  ...process.env,
  REELMINT_AUTOMATION: "1",
  REELMINT_LOG: "warn",
  XDG_DATA_HOME: join(home, "data"),
  XDG_CACHE_HOME: join(home, "cache"),
  XDG_CONFIG_HOME: join(home, "config"),
  NO_AT_BRIDGE: "1",
  WEBKIT_DISABLE_DMABUF_RENDERER: "1",
};

function invoke(session, cmd, args = {}) {
  return session.executeAsync(
    `const [m, done] = arguments;
     window.webkit.messageHandlers.ipc.postMessage(m).then((t) => done(JSON.parse(t)), (e) => done({ transport: String(e) }));`,
    JSON.stringify({ cmd, args }),
  );
}

// `calls` round trips of `cmd`, one after another, timed in the page. WebKit gives the page's clock a resolution of
// 1 ms, so three readings: the mean over all calls (exact), the median over groups of 10 consecutive calls (to
// 0.1 ms), and each call's own time (to 1 ms: its 99th percentile and maximum are within 1 ms of the truth).
async function roundTrips(session, cmd, calls) {
  const { single, groups, total } = await session.executeAsync(
    `const [message, calls, done] = arguments;
     const ipc = window.webkit.messageHandlers.ipc;
     const single = new Float64Array(calls);
     const groups = [];
     (async () => {
       for (let i = 0; i < 200; i++) await ipc.postMessage(message); // warm-up
       const begin = performance.now();
       let groupStart = begin;
       for (let i = 0; i < calls; i++) {
         const start = performance.now();
         await ipc.postMessage(message);
         const end = performance.now();
         single[i] = end - start;
         if (i % 10 === 9) {
           groups.push((end - groupStart) / 10);
           groupStart = end;
         }
       }
       done({ single: Array.from(single), groups, total: performance.now() - begin });
     })();`,
    JSON.stringify({ cmd, args: {} }),
    calls,
  );
  const sort = (values) => values.sort((a, b) => a - b);
  return { single: sort(single), groups: sort(groups), mean: total / calls };
}

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

function report(label, raw, ours) {
  const median = quantile(ours.groups, 0.5);
  const p99 = quantile(ours.single, 0.99);
  const verdict = (value, goal) => (value <= goal ? "within" : "OVER");
  console.log(`${label}: ${ours.single.length} calls of get_settings`);
  console.log(`  median ${median.toFixed(3)} ms (goal 1 ms: ${verdict(median, 1)}), mean ${ours.mean.toFixed(3)} ms, ` +
    `p99 ${p99.toFixed(0)} ms ±1 (goal 5 ms: ${verdict(p99, 5)}), max ${ours.single.at(-1).toFixed(0)} ms ±1`);
  const rawMedian = quantile(raw.groups, 0.5);
  console.log(`  raw bridge (refused call): median ${rawMedian.toFixed(3)} ms, mean ${raw.mean.toFixed(3)} ms, ` +
    `p99 ${quantile(raw.single, 0.99).toFixed(0)} ms ±1`);
  console.log(`  ratio to the raw bridge: median ${(median / rawMedian).toFixed(2)}, mean ${(ours.mean / raw.mean).toFixed(2)}`);
}

// The queue reads how many conversions run at once when the program starts: set it to 8 in a first run.
{
  const driver = await Driver.start(env);
  try {
    const session = await driver.session(PROGRAM);
    await session.until("return document.readyState === 'complete'");
    const settings = (await invoke(session, "get_settings")).ok;
    await invoke(session, "update_settings", { settings: { ...settings, parallelJobs: 8 } });
    await session.close();
  } finally {
    await driver.stop();
  }
}

const driver = await Driver.start(env);
try {
  const session = await driver.session(PROGRAM);
  await session.timeouts(600000);
  await session.until("return document.readyState === 'complete'");

  report("idle", await roundTrips(session, "no_such_command", CALLS), await roundTrips(session, "get_settings", CALLS));

  // Eight conversions that run for the whole measurement, each reporting progress.
  const preset = (await invoke(session, "list_presets")).ok[0];
  const source = join(home, "long.mp4");
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=600",
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", source]);
  for (let i = 0; i < 8; i++) {
    const clip = join(home, `long-${i}.mp4`);
    copyFileSync(source, clip);
    const video = (await invoke(session, "add_video", { path: clip })).ok;
    const job = (await invoke(session, "create_job", { videoId: video.id, preset, outputPath: join(home, `out-${i}.mp4`) })).ok;
    await invoke(session, "approve_preview", { jobId: job.id });
  }
  await session.executeAsync(
    `const done = arguments[0];
     const until = performance.now() + 60000;
     const check = () => window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd: "list_jobs", args: {} }))
       .then((t) => JSON.parse(t).ok.filter((j) => j.status === "running").length >= 8 || performance.now() > until
         ? done(true) : setTimeout(check, 200));
     check();`,
  );
  const started = (await invoke(session, "list_jobs")).ok.map((j) => j.status);
  console.log(`conversions: ${started.join(", ")}`);
  const raw = await roundTrips(session, "no_such_command", CALLS);
  const ours = await roundTrips(session, "get_settings", CALLS);
  const running = (await invoke(session, "list_jobs")).ok.filter((j) => j.status === "running").length;
  report(`during 8 conversions (${running} still running at the end)`, raw, ours);
  for (const job of (await invoke(session, "list_jobs")).ok) await invoke(session, "cancel_job", { id: job.id });
  await session.close();
} finally {
  await driver.stop();
  rmSync(home, { recursive: true, force: true });
}
