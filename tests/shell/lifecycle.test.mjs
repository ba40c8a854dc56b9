// The window's life cycle with a conversion running: closing the window and relaunching from the page. Each ends
// the program in order, so no ffmpeg, no partial output and no WebKit helper of the old run is left, and a
// relaunch leaves exactly one program with one set of helpers. The same for the Tools actions, ended by closing
// the window, SIGTERM or SIGKILL. Processes are read from /proc, the job's row from the database file with the
// sqlite3 tool.

import { after, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { invoke, launch, pageReady, programEnvironment, shutDown } from "./program.mjs";
import { PATIENCE_MS } from "./webdriver.mjs";

const PROGRAM = realpathSync(process.env.REELMINT_PROGRAM);
const CLOSE_WINDOW = process.env.REELMINT_CLOSE_WINDOW;
assert.ok(process.env.DISPLAY, "the window tests run on a display (xvfb-run)");

const homes = [];
after(() => homes.forEach((home) => rmSync(home, { recursive: true, force: true })));

function newHome() {
  const home = realpathSync(mkdtempSync(join(tmpdir(), "reelmint-lifecycle-")));
  homes.push(home);
  return home;
}

function read(path) {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return null;
  }
}

// Live processes (zombies count as gone) with their parent, name and arguments.
function processes() {
  const found = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const stat = read(`/proc/${name}/stat`);
    if (stat === null) continue;
    const close = stat.lastIndexOf(")");
    const fields = stat.slice(close + 2).split(" ");
    if (fields[0] === "Z") continue;
    found.push({
      pid: Number(name),
      ppid: Number(fields[1]),
      comm: stat.slice(stat.indexOf("(") + 1, close),
      cmdline: (read(`/proc/${name}/cmdline`) ?? "").split("\0"),
    });
  }
  return found;
}

function alive(pid) {
  return processes().some((p) => p.pid === pid);
}

// The copies of the program that run on `home`'s data folder.
function programsOf(home) {
  const marker = `XDG_DATA_HOME=${join(home, "xdg")}`;
  return processes().filter((p) => {
    try {
      return readlinkSync(`/proc/${p.pid}/exe`) === PROGRAM && (read(`/proc/${p.pid}/environ`) ?? "").split("\0").includes(marker);
    } catch {
      return false;
    }
  });
}

const webkitHelpers = (pid) => processes().filter((p) => p.ppid === pid && p.comm.startsWith("WebKit"));
const ffmpegsNaming = (path) => processes().filter((p) => p.cmdline[0].endsWith("ffmpeg") && p.cmdline.includes(path));

async function eventually(check, what, timeoutMs = PATIENCE_MS) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

function jobRow(home, id) {
  const db = join(home, "xdg", "app.reelmint.desktop", "reelmint.db");
  const out = execFileSync("sqlite3", ["-json", db, `SELECT status, error FROM jobs WHERE id = '${id}'`], { encoding: "utf8" });
  return JSON.parse(out)[0];
}

// Starts the program through WebDriver and a conversion that runs for minutes, and waits until its ffmpeg writes.
async function startConverting(home) {
  const { driver, session } = await launch(programEnvironment(join(home, "xdg")), {
    program: PROGRAM,
    scriptTimeoutMs: PATIENCE_MS,
  });
  await pageReady(session);
  const [program] = await eventually(() => (programsOf(home).length === 1 ? programsOf(home) : null), "the program");

  const clip = join(home, "clip.mp4");
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=20",
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", clip]);
  const video = await invoke(session, "add_video", { path: clip });
  assert.ok(video.ok, JSON.stringify(video));
  const preset = (await invoke(session, "list_presets")).ok[0];
  preset.video.speedPreset = "veryslow";
  const outputPath = join(home, "out", "converted.mp4");
  const job = await invoke(session, "create_job", { videoId: video.ok.id, preset, outputPath });
  assert.ok(job.ok, JSON.stringify(job));
  assert.deepEqual(await invoke(session, "approve_preview", { jobId: job.ok.id }), { ok: null });
  const output = job.ok.outputPath;
  // ffmpeg writes a hidden file of the job's own beside the output, which takes the output's name only whole.
  const partial = join(dirname(output), `.reelmint-${job.ok.id}.part${extname(output)}`);
  const ffmpeg = await eventually(() => {
    const running = ffmpegsNaming(partial).filter((p) => p.ppid === program.pid);
    return running.length > 0 && existsSync(partial) ? running : null;
  }, "the conversion to write its output");
  const helpers = webkitHelpers(program.pid);
  assert.ok(helpers.length >= 2, `a page and a network process: ${JSON.stringify(helpers)}`);
  return { driver, session, program, ffmpeg, helpers, output, partial, jobId: job.ok.id };
}

// What an orderly end leaves: nothing of the old run, and the job failed as the page offers to requeue it.
async function assertEndedInOrder(home, run) {
  await eventually(() => !alive(run.program.pid), "the old program to end");
  for (const p of [...run.ffmpeg, ...run.helpers])
    await eventually(() => !alive(p.pid), `${p.comm} ${p.pid} of the old run to end`);
  assert.deepEqual(ffmpegsNaming(run.partial), []);
  assert.equal(existsSync(run.partial), false, "the partial output is removed");
  assert.equal(existsSync(run.output), false, "no output appears");
  assert.deepEqual(jobRow(home, run.jobId), { status: "failed", error: "interrupted by app restart" });
}

describe("the window's life cycle", () => {
  test("closing the window during a conversion stops it and ends the program in order", { skip: !CLOSE_WINDOW }, async () => {
    const home = newHome();
    const run = await startConverting(home);
    try {
      execFileSync(CLOSE_WINDOW, [String(run.program.pid)]);
      await assertEndedInOrder(home, run);
      assert.deepEqual(programsOf(home), []);
    } finally {
      await shutDown(run.driver, run.session);
    }
  });

  test("relaunch during a conversion leaves one program, one set of helpers and no old ffmpeg", async () => {
    const home = newHome();
    const run = await startConverting(home);
    let relaunched = [];
    try {
      // The answer never comes: the program that would give it ends. Sent after this script has returned, or the
      // program may end before WebDriver has the script's result ("Could not parse script result").
      await run.session.execute(
        `setTimeout(() => window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd: "shell|relaunch", args: {} })).catch(() => {}), 200);`,
      );
      await assertEndedInOrder(home, run);
      relaunched = await eventually(() => {
        const found = programsOf(home);
        return found.length === 1 && found[0].pid !== run.program.pid ? found : null;
      }, "the new program");
      const helpers = await eventually(() => {
        const found = webkitHelpers(relaunched[0].pid);
        return found.length >= 2 ? found : null;
      }, "the new program's helpers");
      // Settled: one program, and per kind of helper one process, all of the new program.
      await sleep(2000);
      assert.equal(programsOf(home).length, 1);
      const kinds = webkitHelpers(relaunched[0].pid).map((p) => p.comm).sort();
      assert.deepEqual(kinds, [...new Set(kinds)], `one helper of each kind: ${kinds}`);
      assert.deepEqual(kinds, helpers.map((p) => p.comm).sort());
      assert.deepEqual(ffmpegsNaming(run.partial), [], "the interrupted job is not started again");
    } finally {
      for (const p of programsOf(home)) process.kill(p.pid, "SIGTERM");
      await eventually(() => programsOf(home).length === 0, "the relaunched program to end").catch(() => {});
      await shutDown(run.driver, run.session);
    }
  });
});

// Whether a crash of the program leaves a core the tests can keep: the system writes cores to files and the
// program itself allows them (an AddressSanitizer build turns its own cores off, since they would hold its shadow
// memory).
function coresKept(pid) {
  const pattern = read("/proc/sys/kernel/core_pattern") ?? "|";
  const limit = (read(`/proc/${pid}/limits`) ?? "").match(/Max core file size\s+(\S+)/)?.[1];
  // Sanitizers set a limit of one byte, which no core fits in.
  return !pattern.startsWith("|") && limit !== undefined && (limit === "unlimited" || Number(limit) >= 1 << 20);
}

describe("a program that dies of a fault", () => {
  test("fails the window test with the signal that ended it, and its core is kept", { skip: !process.env.REELMINT_EXIT_RECORDER }, async () => {
    const home = newHome();
    const { driver, session } = await launch(programEnvironment(join(home, "xdg")), { program: PROGRAM });
    await pageReady(session);
    const [program] = await eventually(() => (programsOf(home).length === 1 ? programsOf(home) : null), "the program");
    const coreExpected = coresKept(program.pid);
    process.kill(program.pid, "SIGABRT");
    const stopped = await shutDown(driver, session).then(() => null, (e) => e);
    assert.match(String(stopped?.message), new RegExp(`the program ${program.pid} was ended by SIGABRT`));
    const [ended] = driver.programs().map((p) => p.ended);
    assert.equal(ended.signal, "SIGABRT");
    if (coreExpected) {
      assert.ok(ended.folder && readdirSync(ended.folder).some((name) => name.startsWith("core")), JSON.stringify(ended));
      rmSync(ended.folder, { recursive: true, force: true });
    }
  });
});

// The Tools actions' unfinished files (hidden names in their output folder) and the markers that name them.
const unfinishedIn = (folder) => (existsSync(folder) ? readdirSync(folder).filter((n) => n.startsWith(".reelmint-")) : []);
const markersOf = (home) => readdirSync(join(home, "xdg", "app.reelmint.desktop", "partial-outputs"));
const ffmpegsWritingUnfinished = (pid) => processes().filter((p) => p.ppid === pid && p.cmdline[0].endsWith("ffmpeg") && p.cmdline.some((a) => a.includes("/.reelmint-")));

// Starts the program with two videos and runs the three Tools actions on them through the bridge, without waiting
// for their answers (the program ends before it gives them), until each one's ffmpeg writes its unfinished file.
async function startActions(home) {
  const { driver, session } = await launch(programEnvironment(join(home, "xdg")), { program: PROGRAM, scriptTimeoutMs: 30000 });
  await pageReady(session);
  const [program] = await eventually(() => (programsOf(home).length === 1 ? programsOf(home) : null), "the program");
  const clip = join(home, "clip.mp4");
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=20", "-f", "lavfi",
    "-i", "sine=duration=20", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip]);
  // Half an hour of sound, so that its MP3 takes a while too.
  const talk = join(home, "talk.mkv");
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=1:duration=1800", "-f", "lavfi",
    "-i", "sine=duration=1800", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "flac", "-shortest", talk]);
  const video = (await invoke(session, "add_video", { path: clip })).ok;
  const sound = (await invoke(session, "add_video", { path: talk })).ok;
  assert.ok(video && sound);
  const out = join(home, "out");
  const calls = [
    ["change_speed", video.id, { multiplier: 0.25, keepAudio: true, outputPath: join(out, "clip_0.25x.mp4") }],
    ["make_gif", video.id, { width: 640, fps: 25, quality: "high", loopForever: true, outputPath: join(out, "clip.gif") }],
    ["extract_audio", sound.id, { format: "mp3", bitrateKbps: 320, channels: "stereo", outputPath: join(out, "talk.mp3") }],
  ];
  await session.execute(
    `for (const [cmd, videoId, params] of arguments[0])
       window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, args: { videoId, params } })).catch(() => {});`,
    calls,
  );
  const ffmpeg = await eventually(() => {
    const running = ffmpegsWritingUnfinished(program.pid);
    return running.length === 3 && unfinishedIn(out).length === 3 ? running : null;
  }, "the three actions to write", 60000);
  return { driver, session, program, ffmpeg, out, outputs: calls.map((c) => c[2].outputPath) };
}

describe("the Tools actions at the program's end", () => {
  const endings = [
    ["closing the window", (pid) => execFileSync(CLOSE_WINDOW, [String(pid)]), !CLOSE_WINDOW],
    ["SIGTERM", (pid) => process.kill(pid, "SIGTERM"), false],
    ["SIGKILL", (pid) => process.kill(pid, "SIGKILL"), false],
  ];
  for (const [ending, end, skip] of endings) {
    test(`${ending} during all three leaves no ffmpeg, no output and no unfinished file`, { skip }, async () => {
      const home = newHome();
      const run = await startActions(home);
      let next;
      try {
        end(run.program.pid);
        await eventually(() => !alive(run.program.pid), "the program to end");
        for (const p of run.ffmpeg) await eventually(() => !alive(p.pid), `ffmpeg ${p.pid} to end`);
        if (ending === "SIGKILL") {
          // Nothing of ours ran at the kill: the next start removes what the markers name.
          assert.equal(unfinishedIn(run.out).length > 0, true, "the kill itself could clean nothing");
          next = await launch(programEnvironment(join(home, "xdg")), { program: PROGRAM });
          await pageReady(next.session, "document.querySelector('[data-testid=app-frame]') !== null");
        }
        assert.deepEqual(unfinishedIn(run.out), []);
        for (const output of run.outputs) assert.equal(existsSync(output), false, `${output} never appears`);
        assert.deepEqual(markersOf(home), []);
      } finally {
        await shutDown(next?.driver, next?.session);
        await shutDown(run.driver, run.session);
      }
    });
  }
});
