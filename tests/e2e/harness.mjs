// Shared pieces of the page's window tests: the real program on a fresh data folder, test clips from ffmpeg's lavfi
// sources, controls found the way a user finds them (role, label, text) or by test id, real clicks and keys through
// WebDriver, and pictures of the window in light and dark.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, openSync, readFileSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { isDeepStrictEqual } from "node:util";
import {
  DRAG_SOURCE,
  PROGRAM,
  SCREENSHOT,
  dropFromDragSource,
  invoke,
  launch,
  makeHome as freshHome,
  pageReady,
  programEnvironment,
  shutDown,
  stillScreenshot,
  waitFor,
} from "../shell/program.mjs";
import { PATIENCE_MS } from "../shell/webdriver.mjs";

export { DRAG_SOURCE, PATIENCE_MS, PROGRAM, SCREENSHOT, dropFromDragSource, waitFor };
export const ARTIFACTS = process.env.REELMINT_ARTIFACTS ?? join(tmpdir(), "reelmint-e2e-artifacts");
assert.ok(PROGRAM, "REELMINT_PROGRAM names the program under test");
assert.ok(process.env.DISPLAY, "the window tests run on a display (xvfb-run)");

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

/** A fresh folder for one test file: its XDG data home (the program's data lives below it) and its clips. */
export function makeHome(prefix = "reelmint-e2e-") {
  return freshHome(prefix);
}

/**
 * Makes a clip from lavfi sources. Options: seconds (2), size ("320x240"), rate (25), audio (true), codec args.
 * Returns the path.
 */
export function makeClip(path, { seconds = 2, size = "320x240", rate = 25, audio = true, extra = [] } = {}) {
  const args = ["-v", "error", "-y", "-f", "lavfi", "-i", `testsrc2=size=${size}:rate=${rate}:duration=${seconds}`];
  if (audio) args.push("-f", "lavfi", "-i", `sine=frequency=440:duration=${seconds}`);
  args.push("-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", ...extra);
  if (audio) args.push("-c:a", "aac", "-shortest");
  args.push(path);
  execFileSync("ffmpeg", args);
  return path;
}


// The program's own log goes to a file per test file, so that a failure's report is not buried under it.
let programLog;
function programLogFile() {
  if (programLog === undefined) {
    const path = join(ARTIFACTS, `${basename(process.argv[1] ?? "e2e", ".mjs")}.log`);
    programLog = openSync(path, "w");
    console.log(`the program's log: ${path}`);
  }
  return programLog;
}

/** The running program in its window, with helpers to drive its page. */
export class App {
  /**
   * Starts the program on the given XDG data home. `env` adds variables (GTK_THEME=Adwaita:dark for a dark desktop);
   * `program` runs another copy of the program (the update test installs over its own copy).
   */
  static async start(xdg, env = {}, program = PROGRAM) {
    mkdirSync(ARTIFACTS, { recursive: true });
    const { driver, session } = await launch(programEnvironment(xdg, env), {
      program,
      scriptTimeoutMs: PATIENCE_MS,
      programLog: programLogFile(),
    });
    const app = new App(driver, session);
    await app.pageLoaded();
    return app;
  }

  /**
   * Waits until the page shows its frame and holds the stored settings: the frame is drawn before the settings
   * arrive, and a view opened before then shows the defaults.
   */
  async pageLoaded() {
    await pageReady(this.session, "document.querySelector('[data-testid=app-frame]') !== null");
    const stored = await this.invoke("get_settings");
    await this.until(`const held = window.__reelmintStores.settings.getState().settings; const stored = arguments[0];
      return Object.keys(stored).every((k) => JSON.stringify(held[k]) === JSON.stringify(stored[k]));`, PATIENCE_MS, stored);
  }

  /** Loads the page again, as the program does after its page's process went away, and waits for the new one. */
  async reload() {
    await this.execute("window.__beforeReload = true; location.reload();");
    await this.waitFor(
      () => this.execute("return window.__beforeReload === undefined && document.readyState === 'complete';").catch(() => false),
      "the page to load again",
    );
    await this.pageLoaded();
  }

  constructor(driver, session) {
    this.driver = driver;
    this.session = session;
  }

  async stop() {
    await shutDown(this.driver, this.session);
  }

  /** Ends the program the hard way (SIGKILL), as a crash or power cut would; the driver goes with it. */
  async kill() {
    const pid = childPid(this.driver.child.pid, PROGRAM);
    assert.ok(pid, "the program runs under the driver");
    process.kill(pid, "SIGKILL");
    await this.waitFor(() => childPid(this.driver.child.pid, PROGRAM) !== pid, "the killed program to go");
    await this.driver.stop();
  }

  /** Runs a script in the page; an element among `args` that the page has drawn anew is looked for again (see current). */
  execute(script, ...args) {
    return this.current(args, (now) => this.session.execute(script, ...now));
  }

  /** Waits until the script returns a truthy value and gives it back; `args` are the script's arguments. */
  until(script, timeoutMs = PATIENCE_MS, ...args) {
    return waitFor(() => this.execute(script, ...args), `the script ${script}`, timeoutMs);
  }

  /** Waits until `check` (async or not) gives a truthy value and gives it back; `what` names it in the failure. */
  waitFor(check, what, timeoutMs = PATIENCE_MS) {
    return waitFor(check, what, timeoutMs);
  }

  /**
   * Waits until `read()` gives `expected` (deeply equal), then returns; when it never does, the assertion fails with
   * the last value read. For what the page shows after something it does in its own time (a save, a load).
   */
  async settles(read, expected, message) {
    const end = Date.now() + PATIENCE_MS;
    for (;;) {
      const value = await read();
      if (isDeepStrictEqual(value, expected) || Date.now() > end) {
        assert.deepEqual(value, expected, message);
        return;
      }
      await sleep(100);
    }
  }

  /** Calls a back-end command as the page's bridge does; resolves to the result or throws the failure. */
  async invoke(cmd, args = {}) {
    const reply = await invoke(this.session, cmd, args);
    if ("ok" in reply) return reply.ok;
    throw new Error(`${cmd}: ${JSON.stringify(reply)}`);
  }

  /**
   * Creates a job and approves it, the two calls the page's convert actions make. The queue's poll may start a job
   * between the two calls; the approval then fails with the job already running, which is fine here.
   */
  async convert(videoId, preset, outputPath) {
    const job = await this.invoke("create_job", { videoId, preset, outputPath });
    try {
      await this.invoke("approve_preview", { jobId: job.id });
    } catch (e) {
      const now = (await this.invoke("list_jobs")).find((j) => j.id === job.id);
      if (now?.status === "queued" || now?.status === "approved") throw e;
    }
    return job;
  }

  /**
   * Has the page re-read its lists, as its own views do after each command they send (a test that sends commands
   * in their place does the same).
   */
  refreshStores() {
    return this.session.executeAsync(`const done = arguments[0]; const s = window.__reelmintStores;
      Promise.all([s.videos.getState().refresh(), s.jobs.getState().refresh()]).then(() => done(true));`);
  }

  /** Delivers an event to the page exactly as the shell does (through the page's event sink). */
  emit(name, payload) {
    return this.execute("window.__REELMINT_IPC__.emit(arguments[0], arguments[1]);", name, JSON.stringify(payload));
  }

  /**
   * Waits for an element; `find` is a script body returning an element or null (see the finders below). The element
   * keeps its finder, so that the helpers below can look for it again when the page has put a new node in its place.
   */
  async element(find, timeoutMs = PATIENCE_MS) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const found = await this.lookFor(find);
      if (found) return found;
      if (Date.now() > end) throw new Error(`no element for: ${find}`);
      await sleep(100);
    }
  }

  /** The element `find` finds now, carrying its finder, or null. */
  async lookFor(find) {
    // An element found as it leaves the page cannot be handed over: the driver calls it stale, and it counts as none.
    const found = await this.session.execute(`${FINDERS}\n${find}`).catch((e) => {
      if (!isStale(e)) throw e;
      return null;
    });
    if (!found?.[ELEMENT]) return null;
    // not enumerable: the element goes to the driver as the bare reference it expects
    return Object.defineProperty(found, "find", { value: find });
  }

  /**
   * Runs `act` on `values` (an element, or a list of values with elements among them), or on the nodes now in their
   * place. React renders a control anew when the branch that draws it changes (a button whose state flips from one
   * form to another, a list refilled by a poll), and the driver then calls the element found before stale: each
   * element is looked for once more with the finder that found it, and `act` runs on what those find now. An
   * element that has left the page for good stays stale.
   */
  async current(values, act) {
    const end = Date.now() + PATIENCE_MS;
    for (let now = values; ; ) {
      try {
        return await act(now);
      } catch (e) {
        if (!isStale(e) || Date.now() > end) throw e;
        const again = await this.foundAgain(now);
        if (again === null) throw e;
        now = again;
      }
    }
  }

  // The elements among `values` as the page holds them now, or null when one is gone or none is anew.
  async foundAgain(values) {
    const list = Array.isArray(values) ? values : [values];
    const again = [];
    for (const value of list) {
      const found = value?.find === undefined ? value : await this.lookFor(value.find);
      if (found === null) return null;
      again.push(found);
    }
    if (again.every((value, i) => value?.[ELEMENT] === list[i]?.[ELEMENT])) return null;
    return Array.isArray(values) ? again : again[0];
  }

  /** The element with this test id (the first visible one). */
  byTestId(id, timeoutMs) {
    return this.element(`return byTestId(${JSON.stringify(id)});`, timeoutMs);
  }

  /** A control by its ARIA role and accessible name (aria-label, or its text). */
  byRole(role, name, timeoutMs) {
    return this.element(`return byRole(${JSON.stringify(role)}, ${JSON.stringify(name)});`, timeoutMs);
  }

  /** The innermost visible element whose whole text, as written, is `text`. */
  byText(text, timeoutMs) {
    return this.element(`return byText(${JSON.stringify(text)});`, timeoutMs);
  }

  /**
   * A real click at the element's centre (WebDriver scrolls it into view and checks nothing covers it), made again
   * until the element has had it. A menu or dialog still closing can sit over the target, and WebDriver then
   * refuses the click; and under load a click can land while the page is between two renders and reach something
   * else. So the page records whether a press reached the element, and the click is made again only when neither
   * this click nor an earlier try did: one that reached it is never repeated, so a toggle is never flipped twice. A click that opens an alert or leaves the page counts as had. With `holding`, a modifier
   * key (e.g. "Shift") is held from before the pointer moves until after the button is released.
   */
  click(element, options) {
    // A click on a stale element is refused before any press is made, so the one in its place may have it.
    return this.current(element, (target) => this.clickOnce(target, options));
  }

  async clickOnce(element, { holding } = {}) {
    const end = Date.now() + PATIENCE_MS;
    await this.session.execute(CLICK_PROBE, element);
    for (;;) {
      try {
        if (holding === undefined) await this.session.request("POST", `/element/${element[ELEMENT]}/click`, {});
        else await this.clickHolding(element, KEYS[holding] ?? holding);
      } catch (e) {
        const covered = /element click intercepted|element not interactable/.test(String(e?.message ?? e));
        if (covered && Date.now() < end) {
          await sleep(100);
          continue;
        }
        await this.execute("window.__clickProbe?.stop();").catch(() => {});
        throw e;
      }
      if (await this.alertOpen()) return;
      const reached = await this.execute(
        "const probe = window.__clickProbe; if (probe === undefined || probe.reached()) { probe?.stop(); return true; } return false;",
      ).catch(() => true);
      if (reached) return;
      if (Date.now() > end) throw new Error("the click never reached the element");
    }
  }

  /**
   * A real drag with the mouse: the button goes down at the element's centre, the pointer moves by each
   * [dx, dy] in turn (pixels from where it stands), and the button comes up where it ends.
   */
  async drag(element, moves) {
    await this.session.request("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            { type: "pointerMove", origin: element, x: 0, y: 0 },
            { type: "pointerDown", button: 0 },
            ...moves.map(([x, y]) => ({ type: "pointerMove", origin: "pointer", x, y, duration: 50 })),
            { type: "pointerUp", button: 0 },
          ],
        },
      ],
    });
    await this.session.request("DELETE", "/actions").catch(() => {});
  }

  async clickHolding(element, key) {
    await this.execute("arguments[0].scrollIntoView({ block: 'nearest' });", element);
    await this.session.request("POST", "/actions", {
      actions: [
        { type: "key", id: "keys", actions: [{ type: "keyDown", value: key }, ...Array(4).fill({ type: "pause", duration: 0 }), { type: "keyUp", value: key }] },
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            { type: "pause", duration: 0 },
            { type: "pointerMove", origin: element, x: 0, y: 0 },
            { type: "pointerDown", button: 0 },
            { type: "pointerUp", button: 0 },
          ],
        },
      ],
    });
    await this.session.request("DELETE", "/actions").catch(() => {});
  }

  /** Whether the page shows an alert or confirmation (a script run now would dismiss it). */
  alertOpen() {
    return this.session.request("GET", "/alert/text").then(
      () => true,
      () => false,
    );
  }

  /**
   * Opens a list (a select's trigger, or with `list` "[role=menu]" a menu's button) and clicks the option that
   * `findOption` finds (a script body as for element()); resolves once the list has closed, or an alert the option
   * opened shows. A list still closing from an earlier pick is waited out first. An option clicked while its list is
   * still settling in can be passed over without a choice, the list staying open: it is clicked again only when, once
   * the page has handled the click, the list is still open.
   */
  async pick(trigger, findOption, list = "[role=listbox]") {
    const isOpen = `return document.querySelector(${JSON.stringify(list)}) !== null;`;
    await this.until(`return document.querySelector(${JSON.stringify(list)}) === null;`);
    await this.click(trigger);
    await this.until(isOpen);
    const end = Date.now() + PATIENCE_MS;
    let option = await this.element(findOption);
    for (;;) {
      try {
        await this.click(option);
      } catch (e) {
        if (!isStale(e)) throw e; // the list went with the choice made
      }
      if (await this.alertOpen()) return;
      await this.afterEvents();
      if (!(await this.execute(isOpen))) return;
      if (Date.now() > end) throw new Error(`the list stayed open after a click on: ${findOption}`);
      option = await this.waitFor(async () => {
        const found = await this.lookFor(findOption);
        if (found) return found;
        return !(await this.execute(isOpen)) && "closed";
      }, `the option: ${findOption}`);
      if (option === "closed") return;
    }
  }

  /** Resolves once the page has run what it had queued when this was called (event handlers, renders). */
  afterEvents() {
    return this.session.executeAsync("const done = arguments[0]; setTimeout(() => setTimeout(() => done(true), 0), 0);");
  }

  /** Presses keys through WebDriver's input source, e.g. press(["Control"], ",") for Ctrl+comma. */
  async press(modifiers, key) {
    const down = modifiers.map((m) => ({ type: "keyDown", value: KEYS[m] ?? m }));
    const up = [...modifiers].reverse().map((m) => ({ type: "keyUp", value: KEYS[m] ?? m }));
    await this.session.request("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [...down, { type: "keyDown", value: key }, { type: "keyUp", value: key }, ...up] }],
    });
    await this.session.request("DELETE", "/actions").catch(() => {});
  }

  /** Types text into the focused element or the given one. */
  async type(element, text) {
    await this.current(element, (target) => this.session.request("POST", `/element/${target[ELEMENT]}/value`, { text }));
  }

  /** The element's text as shown. */
  text(element) {
    return this.execute("return arguments[0].innerText;", element);
  }

  attribute(element, name) {
    return this.execute("return arguments[0].getAttribute(arguments[1]);", element, name);
  }

  /**
   * A picture of the window as the screen shows it once it has stopped changing (or as it last was, when something
   * in it keeps moving), kept with the artifacts.
   */
  async screenshot(name) {
    const file = join(ARTIFACTS, name);
    await stillScreenshot(this.session, file, { still: "preferred" });
    return file;
  }

  /** Pictures in both colour schemes ("<name>-light.png", "<name>-dark.png"); the page's own theme comes back after. */
  async screenshots(name) {
    const wasDark = await this.execute("return document.documentElement.classList.contains('dark');");
    for (const scheme of ["light", "dark"]) {
      await this.execute("document.documentElement.classList.toggle('dark', arguments[0]);", scheme === "dark");
      await this.screenshot(`${name}-${scheme}.png`);
    }
    await this.execute("document.documentElement.classList.toggle('dark', arguments[0]);", wasDark);
  }
}

// Records whether the press of a click reaches the element, from the window's capturing phase (before any handler of
// the page can stop it). The press is what counts: a control may act on it alone (a select opens on the press and
// cancels the mouse events that would follow), and the release comes at the same spot right after it.
const CLICK_PROBE = `
const target = arguments[0];
window.__clickProbe?.stop();
let pressed = false;
const note = (e) => { if (e.target instanceof Node && target.contains(e.target)) pressed = true; };
const types = ["pointerdown", "mousedown"];
for (const type of types) window.addEventListener(type, note, true);
window.__clickProbe = {
  reached: () => pressed,
  stop: () => { for (const type of types) window.removeEventListener(type, note, true); delete window.__clickProbe; },
};`;

/** Whether a driver's failure is its "stale element reference": the element found has left the page. */
export const isStale = (e) => /stale element/.test(String(e?.message ?? e));

const KEYS = { Control: "\uE009", Shift: "\uE008", Alt: "\uE00A", Meta: "\uE03D", Enter: "\uE007", Escape: "\uE00C" };

// Page-side finders, shared by every look-up. Only visible elements count.
const FINDERS = `
const visible = (el) => { const r = el.getBoundingClientRect(); return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== "hidden"; };
const byTestId = (id) => [...document.querySelectorAll('[data-testid="' + id + '"]')].find(visible) ?? null;
const implicitRole = (el) => ({ BUTTON: "button", A: "link", H1: "heading", H2: "heading", H3: "heading", INPUT: "textbox", TEXTAREA: "textbox" })[el.tagName] ?? null;
const nameOf = (el) => (el.getAttribute("aria-label") ?? el.innerText ?? "").trim();
const byRole = (role, name) => [...document.querySelectorAll("*")].find((el) =>
  (el.getAttribute("role") ?? implicitRole(el)) === role && nameOf(el) === name && visible(el)) ?? null;
// The text as written (textContent), so upper-case styling does not change what a test names.
const byText = (text) => [...document.querySelectorAll("body *")].reverse().find((el) =>
  (el.textContent ?? "").trim() === text && visible(el)) ?? null;
`;

// The pid of the process below `ancestor` started from `program` (the driver starts the program itself; the
// program renames its main thread, so the command name does not tell).
function childPid(ancestor, program) {
  const parents = new Map();
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
      if (readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0")[0] === program) found.push(Number(entry));
    } catch {
      // the process went away while we looked
    }
  }
  for (const pid of found) {
    for (let p = parents.get(pid); p !== undefined && p > 1; p = parents.get(p)) if (p === ancestor) return pid;
  }
  return null;
}

export { sleep };
