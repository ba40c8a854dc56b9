// The program under test in its window, shared by the window tests here and the page's tests in tests/e2e: a fresh
// data folder, the environment the program runs in, the WebDriver session that starts it, waiting for its page,
// calls through the page's bridge, and a drop of files from a second GTK program.

import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { Driver } from "./webdriver.mjs";

export const PROGRAM = process.env.REELMINT_PROGRAM;
export const DRAG_SOURCE = process.env.REELMINT_DRAG_SOURCE;
export const SCREENSHOT = process.env.REELMINT_SCREENSHOT;

/** A fresh folder for one test file: its XDG data home (the program's data lives below it) and room for files. */
export function makeHome(prefix) {
  const home = realpathSync(mkdtempSync(join(tmpdir(), prefix)));
  return {
    home,
    xdg: join(home, "xdg"),
    dataDir: join(home, "xdg", "app.reelmint.desktop"),
    remove: () => rmSync(home, { recursive: true, force: true }),
  };
}

/** The program's environment with its data below `xdg`, driven by WebDriver; `extra` adds or replaces variables. */
export function programEnvironment(xdg, extra = {}) {
  return {
    ...process.env,
    REELMINT_AUTOMATION: "1",
    XDG_DATA_HOME: xdg,
    NO_AT_BRIDGE: "1",
    WEBKIT_DISABLE_DMABUF_RENDERER: "1",
    ...extra,
  };
}

/**
 * Starts WebKit's driver and, through a session, the program. Options: `program` (another copy of it), `capture`
 * (keep what the driver and program print in `driver.output`), `scriptTimeoutMs` (for scripts the test runs),
 * `openFiles` (the [soft, hard] descriptor limits the program starts with). A driver whose session cannot start is
 * stopped again.
 */
export async function launch(env, { program = PROGRAM, capture = false, scriptTimeoutMs, openFiles } = {}) {
  const driver = await Driver.start(env, { capture, openFiles });
  try {
    const session = await driver.session(program);
    if (scriptTimeoutMs !== undefined) await session.timeouts(scriptTimeoutMs);
    return { driver, session };
  } catch (e) {
    await driver.stop();
    throw e;
  }
}

/** Ends the session (the program goes with it) and the driver; either may be missing. */
export async function shutDown(driver, session) {
  await session?.close().catch(() => {});
  await driver?.stop();
}

/** Waits until the page has loaded and the script expression `condition` holds. */
export function pageReady(session, condition = "location.href", timeoutMs = undefined) {
  return session.until(`return document.readyState === 'complete' && ${condition}`, timeoutMs);
}

/** Posts `message` as the page's bridge does and gives back the parsed envelope, or { transport } when it fails. */
export function post(session, message) {
  return session.executeAsync(
    `const [message, done] = arguments;
     window.webkit.messageHandlers.ipc.postMessage(message).then((text) => done(JSON.parse(text)), (e) => done({ transport: String(e) }));`,
    message,
  );
}

/** Calls a back-end command (or a shell operation) as the page's API does and gives back the envelope. */
export function invoke(session, cmd, args = {}) {
  return post(session, JSON.stringify({ cmd, args }));
}

/**
 * Replaces the page's event table by one that records every event the shell delivers in `window.__seen` and passes
 * it on (the page's own table is frozen; the shell looks the table up anew for each event).
 */
export async function recordEvents(session) {
  await session.execute(`
    window.__seen = [];
    const original = window.__REELMINT_IPC__;
    window.__REELMINT_IPC__ = { emit(name, payload) {
      window.__seen.push({ name, payload: JSON.parse(payload) });
      if (original) original.emit(name, payload);
    } };`);
}

function xdotool(...args) {
  execFileSync("xdotool", args.map(String));
}

/**
 * Drags `paths` from a second GTK program onto the window with the X pointer, the way a user drops them. The
 * pointer enters the window in steps of `step` ([x, y] pixels); `whileOver` runs while the drag is over the window,
 * the button is released after it, then `afterDrop` runs while the source still offers the files.
 */
export async function dropFromDragSource(session, paths, { step, whileOver, afterDrop }) {
  const source = spawn(DRAG_SOURCE, paths, { stdio: ["ignore", "pipe", "inherit"] });
  try {
    await new Promise((resolve, reject) => {
      source.stdout.on("data", (chunk) => String(chunk).includes("ready") && resolve());
      source.once("exit", () => reject(new Error("drag source ended")));
    });
    await sleep(300);
    const rect = await session.rect();
    xdotool("mousemove", 100, 100);
    xdotool("mousedown", 1);
    for (const [x, y] of [[110, 110], [130, 130], [200, 200], [300, 300]]) {
      xdotool("mousemove", x, y);
      await sleep(100);
    }
    for (let n = 1; n <= 5; n++) {
      xdotool("mousemove", rect.x + step[0] * n, rect.y + step[1] * n);
      await sleep(150);
    }
    await whileOver();
    xdotool("mouseup", 1);
    await afterDrop();
  } finally {
    source.kill();
  }
}
