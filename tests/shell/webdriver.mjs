// A small WebDriver client for WebKit's own driver (WebKitWebDriver), enough to drive the program's window.

import { spawn } from "node:child_process";
import { existsSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

// The program that WebKit's driver starts in the program's place, to write down how the program ended (see
// tests/shell/record_exit.cpp); without it the tests start the program directly and learn of no crash.
const RECORDER = process.env.REELMINT_EXIT_RECORDER;

// Signals the tests themselves end the program with (a driver that stops, a test that kills it as a power cut
// would); any other ends it by a fault.
const EXPECTED_SIGNALS = new Set(["SIGTERM", "SIGINT", "SIGKILL"]);

/**
 * How long a window test waits for a state before it gives up. A wait ends as soon as its state holds, so this only
 * decides how long a failing test takes; it is generous because a loaded machine makes everything slow, WebKit's
 * start, the page's renders and the back end's answers alike.
 */
export const PATIENCE_MS = 120000;

/**
 * How long the driver may wait for a page to load (after a reload, say) before it answers with its own timeout; a
 * loaded machine can hold a page's load back for minutes.
 */
const PAGE_LOAD_MS = 2 * PATIENCE_MS;

/**
 * How long a request to the driver may go unanswered. Every wait the driver makes on its own (a script, a page
 * load) ends before this with its own timeout error, so a request past this one has hung: the page's process is
 * busy in a script that does not return, or the program's main loop, which carries the driver's session, is
 * blocked. Node's fetch would give up after five minutes with no more than "Headers Timeout"; this limit comes
 * first and says which request hung and how the processes under the driver stood.
 */
const REQUEST_MS = PAGE_LOAD_MS + 30000;

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export class Driver {
  // With `capture`, what the driver and the program it starts print is kept in `driver.output` (and still shown).
  // With `openFiles` ([soft, hard]), the driver and the program it starts may open that many descriptors.
  // With `programLog` (an open descriptor), what they print goes there instead of the console.
  static async start(env, { capture = false, openFiles, programLog } = {}) {
    const port = await freePort();
    const exitRecord = RECORDER ? join(tmpdir(), `reelmint-exits-${process.pid}-${port}.jsonl`) : undefined;
    if (exitRecord) {
      const artifacts = env.REELMINT_ARTIFACTS ?? process.env.REELMINT_ARTIFACTS;
      env = { ...env, REELMINT_EXIT_RECORD: exitRecord, ...(artifacts ? { REELMINT_CORE_DIR: artifacts } : {}) };
    }
    const args = [`--port=${port}`, "--host=127.0.0.1"];
    const [command, commandArgs] = openFiles
      ? ["prlimit", [`--nofile=${openFiles[0]}:${openFiles[1]}`, "WebKitWebDriver", ...args]]
      : ["WebKitWebDriver", args];
    const child = spawn(command, commandArgs, {
      env,
      stdio: ["ignore", capture ? "pipe" : (programLog ?? "inherit"), programLog ?? "inherit"],
    });
    const driver = new Driver(child, `http://127.0.0.1:${port}`, exitRecord);
    if (capture) {
      child.stdout.on("data", (chunk) => {
        driver.output += chunk;
        process.stdout.write(chunk);
      });
    }
    const end = Date.now() + PATIENCE_MS;
    while (child.exitCode === null && Date.now() < end) {
      try {
        const status = await fetch(`${driver.base}/status`);
        if (status.ok) return driver;
      } catch {
        // not listening yet
      }
      await sleep(100);
    }
    child.kill();
    throw new Error(`WebKitWebDriver did not start (${child.exitCode === null ? "not listening" : `ended with ${child.exitCode}`})`);
  }

  constructor(child, base, exitRecord) {
    this.child = child;
    this.base = base;
    this.exitRecord = exitRecord;
    this.output = "";
  }

  /**
   * The programs this driver started, each { pid, program } with `ended` once it has: { signal, status,
   * coreDumped, folder } (a signal name or null, an exit status or null, and the folder that keeps its core).
   */
  programs() {
    if (this.stoppedPrograms) return this.stoppedPrograms;
    if (!this.exitRecord || !existsSync(this.exitRecord)) return [];
    const byPid = new Map();
    for (const line of readFileSync(this.exitRecord, "utf8").split("\n")) {
      if (line === "") continue;
      const { event, pid, ...rest } = JSON.parse(line);
      if (event === "started") byPid.set(pid, { pid, program: rest.program });
      else if (byPid.has(pid)) byPid.get(pid).ended = rest;
    }
    return [...byPid.values()];
  }

  /** The programs that ended by a fault: a signal the tests do not send. */
  crashes() {
    return this.programs().filter((p) => p.ended?.signal && !EXPECTED_SIGNALS.has(p.ended.signal));
  }

  /**
   * Waits while a program of this driver is on its way out (dumping its core, say), for a failed request's report:
   * a session that the driver drops "because of page crash or hang", or with no message at all, often means the
   * program died.
   */
  async settle() {
    const end = Date.now() + PATIENCE_MS;
    while (this.programs().some((p) => !p.ended && (!running(p.pid) || dying(p.pid)))) {
      if (Date.now() > end) return;
      await sleep(100);
    }
  }

  async request(method, path, body) {
    const sent = body === undefined ? undefined : JSON.stringify(body);
    let answer;
    let response;
    try {
      response = await fetch(`${this.base}${path}`, {
        method,
        headers: sent === undefined ? {} : { "Content-Type": "application/json" },
        body: sent,
        signal: AbortSignal.timeout(REQUEST_MS),
      });
      answer = await response.json();
    } catch (e) {
      if (e?.name !== "TimeoutError") throw e;
      const asked = sent === undefined ? "" : ` ${sent.length > 300 ? `${sent.slice(0, 300)}…` : sent}`;
      throw new Error(
        `${method} ${path}${asked}: the driver gave no answer in ${REQUEST_MS / 1000} s${this.programState()}; ${this.hangReport()}`,
      );
    }
    if (!response.ok) {
      await this.settle();
      throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}${this.programState()}`);
    }
    return answer.value;
  }

  /**
   * Where the processes under the driver stand, for a hung request's report: each one's state and the kernel
   * function its main thread sleeps in (a main loop waiting for events sleeps in poll; one stuck on a lock in a
   * futex wait; "R" is one busy computing).
   */
  hangReport() {
    const below = (pid) => childrenOf(pid).flatMap((child) => [child, ...below(child)]);
    const processes = this.child.exitCode === null ? below(this.child.pid) : [];
    if (processes.length === 0) return "no process runs under the driver";
    return processes.map((pid) => `${commandOf(pid)} ${pid}: ${mainThreadState(pid)}`).join(", ");
  }

  // Whether the programs this driver started still run, or how they ended, for a failed request's report.
  programState() {
    const recorded = this.programs();
    if (recorded.length > 0) return ` (${recorded.map(describe).join("; ")})`;
    const started = this.child.exitCode === null ? childrenOf(this.child.pid) : [];
    if (started.length === 0) return " (the driver runs no program now)";
    return ` (the driver's program${started.length > 1 ? "s" : ""} ${started.join(", ")} still run${started.length > 1 ? "" : "s"})`;
  }

  async session(binary) {
    const options = this.exitRecord ? { binary: RECORDER, args: [binary] } : { binary, args: [] };
    const created = await this.request("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": options } },
    });
    return new Session(this, created.sessionId);
  }

  /**
   * Stops the driver, and then the program it started if that still runs: a test that failed before it closed its
   * session would otherwise leave the window open, and with it the test's output, which the test runner waits on.
   * The program gets SIGTERM, which it answers by ending in order, and SIGKILL only if it has not gone in time.
   * A program of this driver that ended by a fault, at any time, fails the stop with how it ended.
   */
  async stop() {
    const started = this.child.exitCode === null ? childrenOf(this.child.pid) : [];
    this.child.kill();
    await new Promise((resolve) => (this.child.exitCode !== null ? resolve() : this.child.once("exit", resolve)));
    for (const pid of started) {
      if (!signal(pid, "SIGTERM")) continue;
      const end = Date.now() + PATIENCE_MS;
      while (running(pid) && Date.now() < end) await sleep(50);
      if (running(pid)) signal(pid, "SIGKILL");
    }
    // What the recorder started outlives it only when the recorder itself was killed.
    for (const program of this.programs()) if (!program.ended && running(program.pid)) signal(program.pid, "SIGKILL");
    this.stoppedPrograms = this.programs();
    if (this.exitRecord) rmSync(this.exitRecord, { force: true });
    const crashes = this.crashes();
    if (crashes.length > 0) throw new Error(`the program crashed: ${crashes.map(describe).join("; ")}`);
  }
}

// The processes `pid` has started (those of every thread of it), read while it still runs.
function childrenOf(pid) {
  const found = [];
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      const text = readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim();
      if (text !== "") found.push(...text.split(" ").map(Number));
    }
  } catch {
    // gone while we looked: nothing of it is left to stop
  }
  return found;
}

// The command name of a process (the program names its main thread, which shows here), or "?" when it is gone.
function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "?";
  }
}

// A process's state letter and the kernel function its main thread waits in.
function mainThreadState(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const state = stat[stat.lastIndexOf(")") + 2];
    const wchan = readFileSync(`/proc/${pid}/wchan`, "utf8").trim();
    return `state ${state}${wchan !== "" && wchan !== "0" ? ` in ${wchan}` : ""}`;
  } catch {
    return "gone";
  }
}

// How a recorded program stands: still running, or how it ended.
function describe({ pid, ended }) {
  if (!ended) return `the program ${pid} ${running(pid) ? "still runs" : "has ended"}`;
  if (ended.signal === null) return `the program ${pid} exited with status ${ended.status}`;
  const core = ended.folder ? `, its core kept in ${ended.folder}` : ended.coreDumped ? ", core dumped" : "";
  return `the program ${pid} was ended by ${ended.signal}${core}`;
}

// True while the process is on its way out: exiting, or writing its core (the kernel's PF_EXITING and PF_DUMPCORE).
function dying(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const flags = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[6]);
    return (flags & (0x4 | 0x200)) !== 0;
  } catch {
    return false;
  }
}

// True while the process runs; one that has ended but is not yet reaped by its new parent counts as gone.
function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat[stat.lastIndexOf(")") + 2] !== "Z";
  } catch {
    return false;
  }
}

// Sends a signal; false when the process is gone.
function signal(pid, name) {
  try {
    process.kill(pid, name);
    return true;
  } catch {
    return false;
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }
  request(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }
  execute(script, ...args) {
    return this.request("POST", "/execute/sync", { script, args });
  }
  // `script` gets the arguments and a `done` callback as its last argument.
  executeAsync(script, ...args) {
    return this.request("POST", "/execute/async", { script, args });
  }
  async until(script, timeoutMs = PATIENCE_MS) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const value = await this.execute(script);
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for: ${script}`);
      await sleep(100);
    }
  }
  // Runs the following scripts in the page's frame number `index`, or in the top frame again with null.
  frame(index) {
    return this.request("POST", "/frame", { id: index });
  }
  title() {
    return this.request("GET", "/title");
  }
  rect() {
    return this.request("GET", "/window/rect");
  }
  setRect(rect) {
    return this.request("POST", "/window/rect", rect);
  }
  async screenshot() {
    return Buffer.from(await this.request("GET", "/screenshot"), "base64");
  }
  // The script timeout is the driver's own (30 s) unless given; a page load may always take PAGE_LOAD_MS.
  timeouts(script) {
    return this.request("POST", "/timeouts", { ...(script === undefined ? {} : { script }), pageLoad: PAGE_LOAD_MS });
  }
  close() {
    return this.request("DELETE", "");
  }
}
