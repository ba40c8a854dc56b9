// The program under test in its window, shared by the window tests here and the page's tests in tests/e2e: a fresh
// data folder, the environment the program runs in, the WebDriver session that starts it, waiting for its page,
// calls through the page's bridge, and a drop of files from a second GTK program.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { inflateSync } from "node:zlib";
import { Driver, PATIENCE_MS } from "./webdriver.mjs";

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
 * `openFiles` (the [soft, hard] descriptor limits the program starts with), `programLog` (a descriptor for what the
 * driver and the program print). A driver whose session cannot start is stopped again.
 */
export async function launch(env, { program = PROGRAM, capture = false, scriptTimeoutMs, openFiles, programLog } = {}) {
  const driver = await Driver.start(env, { capture, openFiles, programLog });
  try {
    const session = await driver.session(program);
    await session.timeouts(scriptTimeoutMs);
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

/** Waits until `check` (async or not) gives a truthy value and gives it back; `what` names it in the failure. */
export async function waitFor(check, what, timeoutMs = PATIENCE_MS) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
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

// The pixels of an 8-bit RGB or RGBA PNG, as the screenshot helper writes them.
export function decodePng(png) {
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (offset < png.length) {
    const length = png.readUInt32BE(offset);
    const type = png.subarray(offset + 4, offset + 8).toString();
    const body = png.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, "8 bits per channel");
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, "RGB or RGBA");
      assert.equal(body[12], 0, "not interlaced");
    } else if (type === "IDAT") data.push(body);
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const value = raw[y * (stride + 1) + 1 + x];
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const corner = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      }
      pixels[y * stride + x] = (value + predicted) & 0xff;
    }
  }
  return { width, height, pixel: (x, y) => [...pixels.subarray((y * width + x) * channels, (y * width + x) * channels + 3)] };
}

/**
 * Saves what the screen shows of the window as a PNG once nothing in it moves any more (two pictures in a row
 * alike), and gives back its bytes: a transition or a late paint is waited out rather than slept through. A window
 * that keeps moving (a spinner, a running job's pulse) fails the call when `still` is "required", and otherwise
 * leaves the last picture taken.
 */
export async function stillScreenshot(session, file, { still = "required" } = {}) {
  assert.ok(SCREENSHOT, "REELMINT_SCREENSHOT names the screenshot tool");
  const rect = await session.rect();
  let previous = null;
  for (let attempt = 0; attempt < (still === "required" ? 50 : 10); attempt++) {
    execFileSync(SCREENSHOT, [rect.x, rect.y, rect.width, rect.height, file].map(String));
    const png = readFileSync(file);
    assert.equal(png.subarray(1, 4).toString(), "PNG");
    if (previous !== null && png.equals(previous)) return png;
    previous = png;
  }
  assert.ok(still !== "required", `the window kept changing: ${file}`);
  return previous;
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
