// A small WebDriver client for WebKit's own driver (WebKitWebDriver), enough to drive the program's window.

import { spawn } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { createServer } from "node:net";
import { setTimeout as sleep } from "node:timers/promises";

/**
 * How long a window test waits for a state before it gives up. A wait ends as soon as its state holds, so this only
 * decides how long a failing test takes; it is generous because a loaded machine makes everything slow, WebKit's
 * start, the page's renders and the back end's answers alike.
 */
export const PATIENCE_MS = 120000;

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
    const args = [`--port=${port}`, "--host=127.0.0.1"];
    const [command, commandArgs] = openFiles
      ? ["prlimit", [`--nofile=${openFiles[0]}:${openFiles[1]}`, "WebKitWebDriver", ...args]]
      : ["WebKitWebDriver", args];
    const child = spawn(command, commandArgs, {
      env,
      stdio: ["ignore", capture ? "pipe" : (programLog ?? "inherit"), programLog ?? "inherit"],
    });
    const driver = new Driver(child, `http://127.0.0.1:${port}`);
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

  constructor(child, base) {
    this.child = child;
    this.base = base;
    this.output = "";
  }

  async request(method, path, body) {
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}${this.programState()}`);
    return answer.value;
  }

  // Whether the programs this driver started still run, for a failed request's report: a session the driver drops
  // "because of page crash or hang" may mean either.
  programState() {
    const started = this.child.exitCode === null ? childrenOf(this.child.pid) : [];
    if (started.length === 0) return " (the driver runs no program now)";
    return ` (the driver's program${started.length > 1 ? "s" : ""} ${started.join(", ")} still run${started.length > 1 ? "" : "s"})`;
  }

  async session(binary) {
    const created = await this.request("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: [] } } },
    });
    return new Session(this, created.sessionId);
  }

  /**
   * Stops the driver, and then the program it started if that still runs: a test that failed before it closed its
   * session would otherwise leave the window open, and with it the test's output, which the test runner waits on.
   * The program gets SIGTERM, which it answers by ending in order, and SIGKILL only if it has not gone in time.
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
  timeouts(script) {
    return this.request("POST", "/timeouts", { script });
  }
  close() {
    return this.request("DELETE", "");
  }
}
