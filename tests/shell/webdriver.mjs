// A small WebDriver client for WebKit's own driver (WebKitWebDriver), enough to drive the program's window.

import { spawn } from "node:child_process";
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
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  }

  async session(binary) {
    const created = await this.request("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: [] } } },
    });
    return new Session(this, created.sessionId);
  }

  async stop() {
    this.child.kill();
    await new Promise((resolve) => (this.child.exitCode !== null ? resolve() : this.child.once("exit", resolve)));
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
