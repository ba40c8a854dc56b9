// Page calls under strain. An answer given long after its call: WebKit reads the page's messages and our answers in
// a script context of its own that it lets go of after a quiet spell and makes anew on the next message, so an
// answer must still be read right once the context its call came in has gone, and the program must live on through
// the thousands of answers that follow it. And thousands of quick calls at once, which must not leave a thread
// behind for each.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync, realpathSync } from "node:fs";
import { availableParallelism } from "node:os";
import { setTimeout as sleep } from "node:timers/promises";
import { launch, makeHome, pageReady, post, programEnvironment, shutDown, waitFor } from "./program.mjs";
import { PATIENCE_MS } from "./webdriver.mjs";

const PROGRAM = process.env.REELMINT_PROGRAM;
assert.ok(PROGRAM, "REELMINT_PROGRAM names the program under test");
assert.ok(process.env.DISPLAY, "the window tests run on a display (xvfb-run)");

// How long the open dialog holds its call with the bridge otherwise silent: well past the few seconds after which
// WebKit lets its script context go (about ten in the versions seen), so the answer comes after a new one is made.
const HELD_MS = 20000;
const ROUNDS = 3;
const CALLS = 3000;

const { xdg, remove } = makeHome("reelmint-late-answers-");

function visibleWindow(title) {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { encoding: "utf8" }).trim().split("\n")[0];
  } catch {
    return null; // xdotool fails when no window matches
  }
}

// The program's pid: the process below the driver that runs the program's file.
function programPid(driver) {
  const exe = realpathSync(PROGRAM);
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // gone while we looked
    }
  }
  for (const pid of parents.keys()) {
    let exePath = "";
    try {
      exePath = realpathSync(`/proc/${pid}/exe`);
    } catch {
      continue;
    }
    if (exePath !== exe) continue;
    for (let p = parents.get(pid); p !== undefined && p > 1; p = parents.get(p)) if (p === driver.child.pid) return pid;
  }
  return null;
}

// The program's threads that run page calls and other background work.
function workerThreads(pid) {
  return readdirSync(`/proc/${pid}/task`).filter((task) => {
    try {
      return readFileSync(`/proc/${pid}/task/${task}/comm`, "utf8").trim() === "worker";
    } catch {
      return false;
    }
  }).length;
}

describe("page calls under strain", () => {
  let driver;
  let session;

  before(async () => {
    ({ driver, session } = await launch(programEnvironment(xdg), { scriptTimeoutMs: PATIENCE_MS }));
    await pageReady(session, "location.href === 'reelmint://app/index.html'");
  });

  after(async () => {
    await shutDown(driver, session);
    remove();
  });

  test("arrives, and so does every one of thousands of distinct answers after it, round after round", async () => {
    for (let round = 1; round <= ROUNDS; round++) {
      const title = `Held open ${round}`;
      // The dialog's call stays open until the dialog closes; the page keeps its promise.
      await session.execute(
        `window.__held = undefined;
         window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd: "shell|dialog_open", args: arguments[0] }))
           .then((t) => { window.__held = JSON.parse(t); }, (e) => { window.__held = { transport: String(e) }; });`,
        { multiple: false, directory: false, title },
      );
      const dialog = await waitFor(() => visibleWindow(title), `the dialog "${title}"`);
      await sleep(HELD_MS);
      execFileSync("xdotool", ["windowfocus", "--sync", dialog]);
      execFileSync("xdotool", ["key", "Escape"]);
      const held = await waitFor(() => session.execute("return window.__held;"), "the dialog's answer");
      assert.deepEqual(held, { ok: null }, `round ${round}: the cancelled dialog answers null`);

      // Calls whose answers all differ: each names the command it was sent, refused by the shell.
      const wrong = await session.executeAsync(
        `const [round, calls, done] = arguments;
         const ipc = window.webkit.messageHandlers.ipc;
         const names = Array.from({ length: calls }, (_, i) => "late_" + round + "_" + i);
         Promise.all(names.map((name) => ipc.postMessage(JSON.stringify({ cmd: name, args: {} })).then(
           (t) => JSON.parse(t).reject === "command " + name + " not found" ? null : name + ": " + t,
           (e) => name + ": " + String(e),
         ))).then((answers) => done(answers.filter((a) => a !== null).slice(0, 5)));`,
        round,
        CALLS,
      );
      assert.deepEqual(wrong, [], `round ${round}: every answer is its own call's`);
    }
    assert.deepEqual(await post(session, JSON.stringify({ cmd: "no_such_command", args: {} })), {
      reject: "command no_such_command not found",
    });
  });

  test("four thousand quick calls at once are all answered and leave a few threads per core, not one per call", async () => {
    const pid = programPid(driver);
    assert.ok(pid, "the program runs under the driver");
    const answered = await session.executeAsync(
      `const [calls, done] = arguments;
       const ipc = window.webkit.messageHandlers.ipc;
       Promise.all(Array.from({ length: calls }, () => ipc.postMessage(JSON.stringify({ cmd: "list_presets", args: {} }))
         .then((t) => Array.isArray(JSON.parse(t).ok), () => false)))
         .then((answers) => done(answers.filter(Boolean).length));`,
      4000,
    );
    assert.equal(answered, 4000);
    const threads = workerThreads(pid);
    assert.ok(threads <= 8 * Math.max(4, availableParallelism()), `${threads} worker threads after the calls`);
  });
});
