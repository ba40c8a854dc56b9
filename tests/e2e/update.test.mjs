// Updates in the real window against a release host on 127.0.0.1 over HTTPS, with a certificate and a minisign
// key pair made for this run (a Debug build reads them from the environment under automation only): a failed
// check says so, a check that finds nothing says "up to date", a tampered package is refused with a notice, and
// a correctly signed one is downloaded with progress, installed over the running program's file and restarted.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash, generateKeyPairSync, randomBytes, sign } from "node:crypto";
import { chmodSync, copyFileSync, mkdirSync, readFileSync, readdirSync, readlinkSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { createServer as createPlainServer } from "node:net";
import { dirname, join } from "node:path";
import { App, PROGRAM, isStale, makeHome, sleep } from "./harness.mjs";
import { toasts } from "./viewHelpers.mjs";

const NEXT = "0.2.0";
const PACKAGE = `reelmint-${NEXT}`;

// A minisign key pair: the public-key file (base64 of it is what the program is configured with) and a signer
// of hashed ("ED") signatures whose trusted comment names the version and the file.
function minisignKey() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const raw = publicKey.export({ format: "der", type: "spki" }).subarray(-32);
  const id = randomBytes(8);
  const keyFile = `untrusted comment: minisign public key ${id.toString("hex").toUpperCase()}\n${Buffer.concat([Buffer.from("Ed"), id, raw]).toString("base64")}\n`;
  return {
    setting: Buffer.from(keyFile).toString("base64"),
    signature(data, comment) {
      const digest = createHash("blake2b512").update(data).digest();
      const sig = sign(null, digest, privateKey);
      const global = sign(null, Buffer.concat([sig, Buffer.from(comment)]), privateKey);
      const file = `untrusted comment: signature from minisign secret key\n${Buffer.concat([Buffer.from("ED"), id, sig]).toString("base64")}\ntrusted comment: ${comment}\n${global.toString("base64")}\n`;
      return Buffer.from(file).toString("base64");
    },
  };
}

function certificate(folder) {
  const key = join(folder, "host.key");
  const cert = join(folder, "host.crt");
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1",
    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert], { stdio: "ignore" });
  return { key: readFileSync(key), cert: readFileSync(cert), caFile: cert };
}

async function closedPort() {
  const server = createPlainServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

const exeOf = (pid) => readlinkSync(`/proc/${pid}/exe`);
// The processes running the file at `path`, or the file that was there before it was replaced.
function pidsRunning(path) {
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (exeOf(entry).replace(/ \(deleted\)$/, "") === path) pids.push(Number(entry));
    } catch {
      // not ours to read, or gone
    }
  }
  return pids;
}
const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

// The relaunch ends the old process and starts a new one, detached, from the installed path: that one runs the
// file now there, and that file is the new package.
const restartedAs = (oldPid) => {
  try {
    if (alive(oldPid) || statSync(installedPath).size !== packageSize) return null;
    const ino = statSync(installedPath).ino;
    return pidsRunning(installedPath).find((pid) => pid !== oldPid && statSync(`/proc/${pid}/exe`).ino === ino) ?? null;
  } catch {
    return null;
  }
};
let installedPath = "";
let packageSize = -1;

const home = makeHome("reelmint-e2e-update-");
const shown = async (app, testId) => (await app.text(await app.byTestId(testId))).trim();

// The button sits at the foot of the dialog's scrolling body, where the notices of earlier checks may lie over it.
// They are dismissed through their own buttons: a node taken out of the page behind React's back makes its next
// update of the stack throw, and no notice shows again.
async function clickInstall(app) {
  await app.execute("document.querySelectorAll('[data-testid=toast] button[aria-label=Dismiss]').forEach((b) => b.click());");
  await app.until("return document.querySelector('[data-testid=toast]') === null");
  const button = await app.byTestId("install-update");
  await app.execute("arguments[0].scrollIntoView({ block: 'center' });", button);
  await app.click(button);
}

async function openSettings(app) {
  await app.press(["Control"], ",");
  await app.byTestId("app-updates");
}

async function waitForToast(app, title) {
  await app.until(`return [...document.querySelectorAll('[data-testid=toast]')].some((t) => t.innerText.startsWith(${JSON.stringify(title)}));`);
  return (await toasts(app)).find((t) => t.startsWith(title));
}

describe("updates", () => {
  test("with no network the check says it failed, never that the program is up to date", async () => {
    const key = minisignKey();
    const app = await App.start(home.xdg, {
      REELMINT_TEST_UPDATE_URL: `https://127.0.0.1:${await closedPort()}/download/latest.json`,
      REELMINT_TEST_UPDATE_PUBKEY: key.setting,
    });
    try {
      await openSettings(app);
      await app.click(await app.byTestId("check-update"));
      const notice = await waitForToast(app, "Couldn't check for updates.");
      assert.ok(notice.split("\n").length >= 2, `the notice gives the reason: ${notice}`);
      assert.ok(!(await toasts(app)).some((t) => t.includes("up to date")));
      assert.equal(await app.attribute(await app.byTestId("check-update"), "data-checked"), null);
    } finally {
      await app.stop();
    }
  });

  describe("from a release host on 127.0.0.1", () => {
    const key = minisignKey();
    const routes = new Map();
    let server;
    let app;
    const appFolder = join(home.home, "app");
    const installed = join(appFolder, "reelmint");
    let pkg;

    const feed = (version, signature) =>
      JSON.stringify({
        version,
        notes: `Faster library scans.\n${"x".repeat(300)}`,
        pub_date: "2026-01-31T12:00:00Z",
        platforms: { "linux-x86_64": { url: `https://127.0.0.1:${server.address().port}/download/${PACKAGE}`, signature } },
      });

    before(async () => {
      mkdirSync(appFolder, { recursive: true });
      copyFileSync(PROGRAM, installed);
      chmodSync(installed, 0o755);
      // The program downloads through the helper that ships beside it.
      copyFileSync(join(dirname(PROGRAM), "reelmint-fetch"), join(appFolder, "reelmint-fetch"));
      chmodSync(join(appFolder, "reelmint-fetch"), 0o755);
      // The new release: the same program with a trailer naming its version (an ELF runs with bytes appended),
      // so the restart can be told apart from the old file by its content.
      pkg = Buffer.concat([readFileSync(PROGRAM), Buffer.from(`\nREELMINT-TEST-RELEASE ${NEXT}\n`)]);
      installedPath = installed;
      packageSize = pkg.length;
      const tls = certificate(home.home);
      server = createServer({ key: tls.key, cert: tls.cert }, async (req, res) => {
        const body = routes.get(req.url);
        if (body === undefined) {
          res.writeHead(404).end();
          return;
        }
        res.writeHead(200, { "Content-Length": body.length });
        // in pieces with pauses, so the download shows its progress
        const piece = Math.ceil(body.length / 25);
        for (let at = 0; at < body.length; at += piece) {
          if (!res.write(body.subarray(at, at + piece))) await new Promise((resolve) => res.once("drain", resolve));
          if (body.length > 100000) await sleep(80);
        }
        res.end();
      });
      await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
      app = await App.start(
        home.xdg,
        {
          REELMINT_TEST_UPDATE_URL: `https://127.0.0.1:${server.address().port}/download/latest.json`,
          REELMINT_TEST_UPDATE_PUBKEY: key.setting,
          REELMINT_TEST_UPDATE_CA_FILE: tls.caFile,
        },
        installed,
      );
    });
    after(async () => {
      for (const pid of pidsRunning(installed)) process.kill(pid, "SIGKILL");
      await app?.stop().catch(() => {});
      server?.close();
      home.remove();
    });

    test("nothing newer: each check says the program is up to date", async () => {
      routes.set("/download/latest.json", Buffer.from(feed("0.1.1", key.signature(pkg, `timestamp:1\tfile:${PACKAGE}\tversion:0.1.1`))));
      await openSettings(app);
      for (let i = 1; i <= 2; i++) {
        await app.click(await app.byTestId("check-update"));
        await app.until(`return [...document.querySelectorAll('[data-testid=toast]')].filter((t) => t.innerText.startsWith('Reelmint is up to date.')).length === ${i};`);
      }
      assert.equal(await app.attribute(await app.byTestId("check-update"), "data-checked"), "up-to-date");
      await app.press([], "\uE00C");
    });

    test("a newer release is offered with its notes; a tampered package is refused and nothing is replaced", async () => {
      const comment = `timestamp:1\tfile:${PACKAGE}\tversion:${NEXT}`;
      routes.set("/download/latest.json", Buffer.from(feed(NEXT, key.signature(pkg, comment))));
      const tampered = Buffer.from(pkg);
      tampered[tampered.length - 3] ^= 1;
      routes.set(`/download/${PACKAGE}`, tampered);
      await openSettings(app);
      // The program's own check 5 s after start may have found the release already, and offers it here too;
      // otherwise the user asks.
      const button = await app.element("return document.querySelector('[data-testid=install-update], [data-testid=check-update]');");
      if ((await app.attribute(button, "data-testid")) === "check-update") {
        // looked for by its own test id, so that an offer put in its place meanwhile is not clicked in its stead
        await app.click(await app.byTestId("check-update", 0)).catch((e) => {
          if (!isStale(e) && !/no element/.test(String(e?.message ?? e))) throw e; // the start-up check got there first
        });
      }
      await app.byTestId("install-update");
      assert.equal(await shown(app, "update-version"), `v0.1.1 · update v${NEXT} available`);
      const notes = await shown(app, "update-notes");
      assert.ok(notes.startsWith("Faster library scans.") && notes.endsWith("…") && notes.length === 281, notes);
      await app.execute("arguments[0].scrollIntoView({ block: 'center' });", await app.byTestId("app-updates"));
      await app.screenshots("settings-update-available");
      // The offer outlives the dialog: closed and opened again, Settings still offers it.
      await app.press([], "\uE00C");
      await app.until("return document.querySelector('[data-testid=settings-dialog]') === null");
      await openSettings(app);
      assert.equal(await shown(app, "update-version"), `v0.1.1 · update v${NEXT} available`);
      // Dismissed, it is gone until the next check finds it again.
      await app.click(await app.byTestId("dismiss-update"));
      await app.byTestId("check-update");
      assert.equal(await shown(app, "update-version"), "v0.1.1");
      await app.click(await app.byTestId("check-update"));
      await app.byTestId("install-update");
      const before = statSync(installed).ino;
      await clickInstall(app);
      const notice = await waitForToast(app, "Update failed.");
      assert.match(notice, /does not match/);
      await app.byTestId("install-update"); // back to idle, still offered
      assert.equal(statSync(installed).ino, before);
    });

    test("a correctly signed release downloads with progress, installs and restarts into the new file", async () => {
      routes.set(`/download/${PACKAGE}`, pkg);
      const [pid] = pidsRunning(installed);
      assert.ok(pid, "the program runs from its own copy");
      // Every percentage the bar shows is recorded by the page itself, however briefly it shows; the test reads the
      // record while the page lasts.
      await app.execute(`window.__percents = [];
        new MutationObserver(() => {
          const bar = document.querySelector('[data-testid=update-progress]');
          if (bar !== null) window.__percents.push(Number(bar.dataset.percent));
        }).observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-percent'] });`);
      await clickInstall(app);
      const seen = new Set();
      let pageGone = false;
      const next = await app.waitFor(async () => {
        if (!pageGone) {
          try {
            for (const pct of await app.execute("return window.__percents ?? [];")) seen.add(pct);
          } catch {
            pageGone = true; // the old page went away with the restart
          }
        }
        return restartedAs(pid);
      }, "the restart into the new file", 300000).catch(() => null);
      assert.ok([...seen].some((p) => p > 0 && p < 100), `a percentage between 0 and 100 was shown: ${[...seen]}`);
      assert.ok(next !== null, "the old process ended and a new one runs the installed file");
      assert.equal(exeOf(next), installed, "the new process runs the installed file, not the replaced one");
      assert.ok(readFileSync(installed).equals(pkg), "the installed file is the signed package");
      // and it comes back up: its window is there again
      const window = await app.waitFor(() => {
        try {
          return execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(next), "--name", "^Reelmint$"], { encoding: "utf8" }).trim();
        } catch {
          return ""; // none yet
        }
      }, "the restarted program's window").catch(() => "");
      assert.ok(window !== "", "the restarted program shows its window");
    });
  });
});
