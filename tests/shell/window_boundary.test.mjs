// The real program in its window, as a user, a hostile page and a hostile local program would use it: stored videos
// play and seek in the page, the page comes back when its process dies, the page has no browser menu, WebKit keeps
// its data in our folders only, the page's reach ends at the files the program keeps and the top frame, the asset
// host answers only this run's token for its own address and our page, and neither a flood of local connections nor
// a proxy in the environment takes the media away.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { once } from "node:events";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, realpathSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { createServer } from "node:http";
import { connect } from "node:net";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import {
  DRAG_SOURCE,
  decodePng,
  dropFromDragSource,
  invoke,
  launch,
  pageReady as loaded,
  post,
  programEnvironment,
  recordEvents,
  shutDown,
} from "./program.mjs";
import { PATIENCE_MS } from "./webdriver.mjs";

const PROGRAM = process.env.REELMINT_PROGRAM;
const SCREENSHOT = process.env.REELMINT_SCREENSHOT;
const ARTIFACTS = process.env.REELMINT_ARTIFACTS ?? join(tmpdir(), "reelmint-shell-artifacts");
assert.ok(PROGRAM, "REELMINT_PROGRAM names the program under test");
assert.ok(process.env.DISPLAY, "the window tests run on a display (xvfb-run)");

const home = realpathSync(mkdtempSync(join(tmpdir(), "reelmint-boundary-")));
const dataHome = join(home, "data");
const cacheHome = join(home, "cache");

function environment() {
  return programEnvironment(dataHome, { XDG_CACHE_HOME: cacheHome, XDG_CONFIG_HOME: join(home, "config") });
}

function pageReady(session) {
  return loaded(session, "location.href === 'reelmint://app/index.html'");
}

function xdotool(...args) {
  execFileSync("xdotool", args.map(String));
}

// What the screen shows in a rectangle of the page (page coordinates), read from the X server.
async function screen(session, name, x, y, width, height) {
  const rect = await session.rect();
  const file = join(ARTIFACTS, name);
  execFileSync(SCREENSHOT, [rect.x + x, rect.y + y, width, height, file].map(String));
  return decodePng(readFileSync(file));
}

function differingPixels(a, b) {
  let count = 0;
  for (let y = 0; y < a.height; y++)
    for (let x = 0; x < a.width; x++) if (a.pixel(x, y).some((v, i) => Math.abs(v - b.pixel(x, y)[i]) > 8)) count++;
  return count;
}

// The program's processes: the one the driver started and the WebKit helpers below it.
function processTree(root) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      let exe = "";
      try {
        exe = realpathSync(`/proc/${entry}/exe`);
      } catch {
        // not ours to read
      }
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push({ pid: Number(entry), name, exe });
    } catch {
      // ended meanwhile
    }
  }
  const found = [];
  const walk = (pid) => {
    for (const child of children.get(pid) ?? []) {
      found.push(child);
      walk(child.pid);
    }
  };
  walk(root);
  return found;
}

function clip(name, args) {
  const path = join(home, name);
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6",
    "-f", "lavfi", "-i", "sine=frequency=440:duration=6", ...args, "-shortest", path]);
  return path;
}

const H264 = ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"];

// One request written as raw text to the asset host, read until the host ends the connection: the status, the
// headers (names in lower case) and the body.
function rawRequest(port, text) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const socket = connect({ host: "127.0.0.1", port }, () => socket.write(text));
    socket.on("data", (chunk) => chunks.push(chunk));
    socket.on("error", reject);
    socket.on("end", () => {
      socket.destroy();
      const bytes = Buffer.concat(chunks);
      const end = bytes.indexOf("\r\n\r\n");
      const lines = bytes.subarray(0, end).toString("latin1").split("\r\n");
      const headers = {};
      for (const line of lines.slice(1)) headers[line.slice(0, line.indexOf(":")).toLowerCase()] = line.slice(line.indexOf(":") + 1).trim();
      resolve({ status: Number(lines[0].split(" ")[1]), headers, body: bytes.subarray(end + 4) });
    });
  });
}

// The status the page gets for a header-only fetch of `url`.
function fetchStatus(session, url) {
  return session.executeAsync(
    `const [url, done] = arguments; fetch(url, { method: "HEAD" }).then((r) => done(r.status), (e) => done(String(e)));`,
    url,
  );
}

// Plays `url` in a fresh muted player of the page; resolves once its time has moved on, or with the player's error.
function play(session, url) {
  return session.executeAsync(
    `const [url, done] = arguments;
     document.getElementById("probe-player")?.remove();
     const v = document.createElement("video");
     v.id = "probe-player"; v.muted = true;
     document.body.appendChild(v);
     v.onerror = () => done({ error: v.error.code });
     v.ontimeupdate = () => {
       if (v.currentTime < 0.2) return;
       v.ontimeupdate = null;
       v.pause();
       done({ time: v.currentTime });
     };
     v.src = url;
     v.play().catch((e) => done({ error: String(e) }));`,
    url,
  );
}

// Converts a stored video with the first preset, as the page's convert actions do (create, then approve), and
// gives back the job once it has finished.
async function convert(session, videoId, outputPath) {
  const preset = (await invoke(session, "list_presets")).ok[0];
  const job = await invoke(session, "create_job", { videoId, preset, outputPath });
  assert.ok(job.ok, JSON.stringify(job));
  // The queue's poll may start the job between the two calls; the approval then answers for a running job.
  await invoke(session, "approve_preview", { jobId: job.ok.id });
  return waitFor(async () => {
    const now = (await invoke(session, "list_jobs")).ok.find((j) => j.id === job.ok.id);
    return ["completed", "failed", "cancelled"].includes(now?.status) ? now : null;
  }, 5 * PATIENCE_MS);
}

// The stored video's thumbnail once it has been made.
function thumbnailOf(session, videoId) {
  return waitFor(async () => (await invoke(session, "list_videos")).ok.find((v) => v.id === videoId)?.thumbnailPath);
}

// How many connections wait in the queue of the socket listening on 127.0.0.1:`port` for the program to take them.
function acceptQueue(port) {
  const local = `0100007F:${port.toString(16).toUpperCase().padStart(4, "0")}`;
  for (const line of readFileSync("/proc/net/tcp", "utf8").split("\n").slice(1)) {
    const fields = line.trim().split(/\s+/);
    if (fields[1] === local && fields[3] === "0A") return parseInt(fields[4].split(":")[1], 16);
  }
  throw new Error(`nothing listens on 127.0.0.1:${port}`);
}

// The program's descriptors and threads now.
function usage(pid) {
  return { descriptors: readdirSync(`/proc/${pid}/fd`).length, threads: readdirSync(`/proc/${pid}/task`).length };
}

describe("the window's page", () => {
  let driver;
  let session;
  let base;

  before(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    ({ driver, session } = await launch(environment(), { capture: true, scriptTimeoutMs: PATIENCE_MS }));
    await pageReady(session);
    base = await session.execute("return window.__REELMINT_ASSET_BASE__");
    assert.match(base, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/$/);
  });

  after(async () => {
    await shutDown(driver, session);
  });

  const cases = [
    { name: "an H.264/AAC MP4", file: "h264.mp4", args: ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"] },
    { name: "a VP9/Opus WebM", file: "vp9.webm",
      args: ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"] },
  ];
  for (const { name, file, args } of cases) {
    test(`plays, seeks and draws ${name} the user added`, { skip: !SCREENSHOT }, async () => {
      const path = clip(file, args);
      const added = await invoke(session, "add_video", { path });
      assert.ok(added.ok, JSON.stringify(added));
      // A magenta box where the video goes: until a frame is drawn, that is what the screen shows there.
      await session.execute(
        `document.getElementById("player")?.remove();
         const v = document.createElement("video");
         v.id = "player"; v.muted = true;
         v.style.cssText = "position:fixed;left:40px;top:40px;width:320px;height:240px;z-index:99999;background:#ff00ff";
         document.body.appendChild(v);`,
      );
      const empty = await screen(session, `${file}-before.png`, 200, 160, 1, 1);
      assert.deepEqual(empty.pixel(0, 0), [255, 0, 255], "the box is where the screenshot looks");

      const played = await session.executeAsync(
        `const [url, done] = arguments;
         const v = document.getElementById("player");
         v.onerror = () => done({ error: v.error.code });
         v.src = url;
         v.play().then(() => {
           const first = v.currentTime;
           // a loaded machine plays slower than the clock: half a second of the video is waited for, not of time
           const moved = () => v.currentTime > first + 0.5 && (v.removeEventListener("timeupdate", moved), done({ first, later: v.currentTime }));
           v.addEventListener("timeupdate", moved);
         }, (e) => done({ error: String(e) }));`,
        base + encodeURIComponent(path),
      );
      assert.equal(played.error, undefined, JSON.stringify(played));
      assert.ok(played.later > played.first + 0.5, `currentTime advances: ${JSON.stringify(played)}`);

      const landed = await session.executeAsync(
        `const done = arguments[0];
         const v = document.getElementById("player");
         v.pause();
         v.addEventListener("seeked", () => setTimeout(() => done(v.currentTime), 300), { once: true });
         v.currentTime = 3.0;`,
      );
      assert.ok(Math.abs(landed - 3.0) <= 0.1, `the seek landed at ${landed}`);

      const drawn = await screen(session, `${file}-frame.png`, 40, 40, 320, 240);
      const centre = drawn.pixel(160, 120);
      assert.notDeepEqual(centre, [255, 0, 255], "a frame of the video is on the screen");
      const page = await session.execute(
        "const c = getComputedStyle(document.body).backgroundColor.match(/\\d+/g).map(Number); return c.slice(0, 3);",
      );
      assert.notDeepEqual(centre, page, "not the page's background either");
    });
  }

  test("serves a stored video's bytes through the asset host in ranges, to GET and HEAD only", async () => {
    const path = join(home, "bytes.mp4");
    const bytes = Buffer.from(Array.from({ length: 1000 }, (_, i) => i % 251));
    // add_video probes the file, so the video is stored from a real clip that is then replaced by these bytes.
    writeFileSync(path, readFileSync(clip("probe-me.mp4", ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"])));
    assert.ok((await invoke(session, "add_video", { path })).ok);
    writeFileSync(path, bytes);
    const read = (url, options) =>
      session.executeAsync(
        `const [url, options, done] = arguments;
         fetch(url, options).then(async (r) => done({ status: r.status, range: r.headers.get("content-range"),
           length: r.headers.get("content-length"), body: [...new Uint8Array(await r.arrayBuffer())] }),
           (e) => done({ error: String(e) }));`,
        url,
        options,
      );
    const url = base + encodeURIComponent(path);
    const cases = [
      { range: "bytes=10-19", status: 206, contentRange: "bytes 10-19/1000", body: bytes.subarray(10, 20) },
      { range: "Bytes=10-19", status: 206, contentRange: "bytes 10-19/1000", body: bytes.subarray(10, 20) },
      { range: "bytes=990-", status: 206, contentRange: "bytes 990-999/1000", body: bytes.subarray(990) },
      { range: "bytes=995-99999999999999999999999", status: 206, contentRange: "bytes 995-999/1000",
        body: bytes.subarray(995) },
      { range: "bytes=9223372036854775808-", status: 416, contentRange: "bytes */1000" },
      { range: undefined, status: 200, contentRange: null, body: bytes },
    ];
    for (const c of cases) {
      const got = await read(url, c.range === undefined ? {} : { headers: { Range: c.range } });
      assert.equal(got.status, c.status, c.range);
      assert.equal(got.range, c.contentRange, c.range);
      if (c.body) assert.deepEqual(got.body, [...c.body], c.range);
    }
    const head = await read(url, { method: "HEAD" });
    assert.deepEqual([head.status, head.length, head.body.length], [200, "1000", 0]);
    assert.equal((await read(url, { method: "POST", body: "x" })).status, 405);
    // Without this run's token, or for a file that is not stored, nothing.
    const wrongToken = base.replace(/[0-9a-f]{32}\/$/, "0".repeat(32) + "/") + encodeURIComponent(path);
    const wrong = await read(wrongToken);
    assert.ok(wrong.error || wrong.status === 404, JSON.stringify(wrong));
    const outside = join(home, "not-stored.mp4");
    writeFileSync(outside, bytes);
    assert.equal((await read(base + encodeURIComponent(outside))).status, 403);
  });

  test("refuses a stored video replaced by a link to another file, by either address", async () => {
    const source = clip("swapped.mp4", ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"]);
    const linked = clip("real-target.mp4", ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"]);
    const viaLink = join(home, "via-link.mp4");
    symlinkSync(linked, viaLink);
    assert.ok((await invoke(session, "add_video", { path: source })).ok);
    assert.ok((await invoke(session, "add_video", { path: viaLink })).ok);
    const status = (url) =>
      session.executeAsync(
        `const [url, done] = arguments; fetch(url, { method: "HEAD" }).then((r) => done(r.status), (e) => done(String(e)));`,
        url,
      );
    // A video added through a link is served: the link was resolved when the video was added.
    assert.equal(await status(base + encodeURIComponent(viaLink)), 200);
    // The stored file swapped for a link to /etc/passwd before its first request, and after a request.
    rmSync(source);
    symlinkSync("/etc/passwd", source);
    for (const prefix of [base, "asset://localhost/"]) assert.equal(await status(prefix + encodeURIComponent(source)), 403, prefix);
    const passwd = await session.executeAsync(
      `const [url, done] = arguments; fetch(url).then((r) => r.text()).then(done, (e) => done(String(e)));`,
      base + encodeURIComponent(source),
    );
    assert.doesNotMatch(passwd, /root:/);
  });

  test("answers calls from the top frame only: a sandboxed frame of origin null is refused", async () => {
    await session.execute(
      `const f = document.createElement("iframe");
       f.id = "sandboxed"; f.setAttribute("sandbox", "allow-scripts"); f.srcdoc = "<p>inside</p>";
       document.body.appendChild(f);`,
    );
    await session.until("return document.getElementById('sandboxed').contentDocument === null");
    await session.frame(0);
    try {
      assert.equal(await session.execute("return self.origin"), "null");
      const answer = await invoke(session, "get_settings");
      assert.deepEqual(answer, { reject: "calls are accepted only from the application's own page" });
    } finally {
      await session.frame(null);
      await session.execute("document.getElementById('sandboxed').remove()");
    }
    assert.ok((await invoke(session, "get_settings")).ok, "the page itself still reaches the bridge");
  });

  test("refuses an oversized call in plain text and a call with a NUL inside, and stays responsive", async () => {
    const oversized = await session.executeAsync(
      `const done = arguments[0];
       const text = '{"cmd":"get_settings","args":{"pad":"' + "x".repeat(64 * 1024 * 1024) + '"}}';
       window.webkit.messageHandlers.ipc.postMessage(text).then((t) => done(JSON.parse(t)), (e) => done({ transport: String(e) }));`,
    );
    assert.deepEqual(oversized, { reject: "page call refused: its text is larger than 16 MiB" });
    for (const text of ['{"cmd":"get_settings"}\u0000{"cmd":"no"}', '{"cmd":"get_set\u0000tings"}']) {
      const answer = await post(session, text);
      assert.equal(typeof answer.reject, "string", JSON.stringify(answer));
    }
    // An escaped NUL is part of the name, not its end.
    assert.deepEqual(await post(session, '{"cmd":"get_settings\\u0000x"}'), {
      reject: "command get_settings\u0000x not found",
    });
    assert.ok((await invoke(session, "get_settings")).ok);
  });

  test("shows no browser menu on the page and the edit menu in a text field", { skip: !SCREENSHOT }, async () => {
    await session.execute(
      `const i = document.createElement("input");
       i.id = "field"; i.value = "hello";
       i.style.cssText = "position:fixed;left:600px;top:500px;width:200px;height:30px;z-index:99999";
       document.body.appendChild(i); i.focus(); i.select();`,
    );
    const rect = await session.rect();
    const menuArea = (name, x, y) => screen(session, name, x, y, 180, 160);
    for (const spot of [
      { name: "page", x: 300, y: 620, menu: false },
      { name: "field", x: 650, y: 515, menu: true },
    ]) {
      const logged = driver.output.length;
      const before = await menuArea(`menu-${spot.name}-before.png`, spot.x + 2, spot.y + 2);
      xdotool("mousemove", rect.x + spot.x, rect.y + spot.y);
      xdotool("click", 3);
      const line = await waitFor(() => driver.output.slice(logged).match(/context menu: ([^\n]*)/));
      // A menu is drawn in its own time, slower on a loaded machine: the picture is taken again until it shows one.
      // Where none opens, the area still looks the same half a second on.
      const after = () => menuArea(`menu-${spot.name}-after.png`, spot.x + 2, spot.y + 2);
      const shown = spot.menu
        ? await waitFor(async () => {
            const picture = await after();
            return differingPixels(before, picture) > 500 && picture;
          }).catch(after)
        : await sleep(500).then(after);
      xdotool("key", "Escape");
      if (spot.menu) {
        assert.ok(differingPixels(before, shown) > 500, "a menu opened over the field");
        for (const action of ["cut", "copy", "paste"]) assert.ok(line[1].split(", ").includes(action), line[1]);
      } else {
        assert.equal(line[1], "none shown");
        assert.equal(differingPixels(before, shown), 0, "nothing opened over the page");
      }
    }
    await session.execute("document.getElementById('field').remove()");
  });

  test("answers only this run's token, for its own address and our page, says what a file is and names no server",
    async () => {
      const port = Number(new URL(base).port);
      const token = base.split("/")[3];
      // An MP4 under a page's name, and a stored video whose bytes became a page after it was added.
      const movie = clip("movie.html", [...H264, "-f", "mp4"]);
      const added = await invoke(session, "add_video", { path: movie });
      assert.ok(added.ok, JSON.stringify(added));
      const page = clip("became-a-page.mp4", H264);
      assert.ok((await invoke(session, "add_video", { path: page })).ok);
      writeFileSync(page, "<!DOCTYPE html><script>fetch('/').then((r) => r.text()).then(alert)</script>");
      const thumbnail = await thumbnailOf(session, added.ok.id);

      const own = `Host: 127.0.0.1:${port}\r\n`;
      const ask = (path, lines, method = "HEAD") =>
        `${method} /${token}/${encodeURIComponent(path)} HTTP/1.1\r\n${lines}Connection: close\r\n\r\n`;
      const cases = [
        { name: "an MP4 named .html", text: ask(movie, own), status: 200, type: "video/mp4" },
        { name: "an MP4 named .html, read", text: ask(movie, own, "GET"), status: 200, type: "video/mp4" },
        { name: "a stored file that is a page", text: ask(page, own, "GET"), status: 200,
          type: "application/octet-stream" },
        { name: "a thumbnail", text: ask(thumbnail, own), status: 200, type: "image/jpeg" },
        { name: "from our page", text: ask(movie, `${own}Origin: reelmint://app\r\n`), status: 200, type: "video/mp4" },
        { name: "a name pointed at 127.0.0.1", text: ask(movie, `Host: rebound.example:${port}\r\n`), status: 421 },
        { name: "localhost", text: ask(movie, `Host: localhost:${port}\r\n`), status: 421 },
        { name: "no Host", text: ask(movie, ""), status: 421 },
        { name: "another site's page", text: ask(movie, `${own}Origin: http://evil.example\r\n`), status: 403 },
        { name: "a sandboxed frame", text: ask(movie, `${own}Origin: null\r\n`), status: 403 },
        { name: "no token", text: `GET /${encodeURIComponent(movie)} HTTP/1.1\r\n${own}Connection: close\r\n\r\n`,
          status: 404 },
        { name: "not HTTP", text: "hello\r\n\r\n", status: 400 },
      ];
      for (const c of cases) {
        const got = await rawRequest(port, c.text);
        assert.equal(got.status, c.status, c.name);
        if (c.type) assert.equal(got.headers["content-type"], c.type, c.name);
        assert.equal(got.headers["x-content-type-options"], "nosniff", c.name);
        assert.equal(got.headers.server, undefined, c.name);
      }
      // The bytes of the page-that-was-a-video come as they are, to be saved and never run.
      const read = await rawRequest(port, ask(page, own, "GET"));
      assert.match(read.body.toString(), /^<!DOCTYPE html>/);
      // The page itself still reads it: its fetches carry its own origin.
      assert.equal(await fetchStatus(session, base + encodeURIComponent(movie)), 200);
    });

  test("closes a connection that asks for nothing within seconds, and one without this run's token at once",
    async (t) => {
      const port = Number(new URL(base).port);
      const opened = Date.now();
      const idle = connect({ host: "127.0.0.1", port });
      let idleOpen = true;
      const idleClosed = once(idle, "close").then(() => (idleOpen = false));
      idle.on("error", () => {});
      await once(idle, "connect");
      // Without "Connection: close": the host ends the connection itself after answering.
      const refused = await rawRequest(port, `GET /${encodeURIComponent("/etc/passwd")} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`);
      assert.equal(refused.status, 404);
      assert.ok(idleOpen, "the connection without the token ended while an older, idle one still stood");
      await idleClosed;
      t.diagnostic(`an idle connection was closed after ${Date.now() - opened} ms`);
    });

  test("serves only what the program keeps: a dropped file that is no video is refused, a job's output while the job is listed",
    { skip: !DRAG_SOURCE }, async () => {
      await recordEvents(session);
      const refused = join(home, "refused.mp4");
      writeFileSync(refused, "not a video at all");
      await dropFromDragSource(session, [refused], {
        step: [100, 60],
        whileOver: () => session.until("return window.__seen.some((e) => e.name === 'drag-enter')"),
        afterDrop: () => session.until("return window.__seen.some((e) => e.name === 'drag-drop')"),
      });
      assert.ok(!(await invoke(session, "add_video", { path: refused })).ok, "the dropped file is no video");
      for (const prefix of [base, "asset://localhost/"])
        assert.equal(await fetchStatus(session, prefix + encodeURIComponent(refused)), 403, prefix);

      const source = clip("kept.mp4", H264);
      const video = await invoke(session, "add_video", { path: source });
      assert.ok(video.ok, JSON.stringify(video));
      const job = await convert(session, video.ok.id, join(home, "kept-out.mp4"));
      assert.equal(job.status, "completed", JSON.stringify(job));
      for (const prefix of [base, "asset://localhost/"])
        assert.equal(await fetchStatus(session, prefix + encodeURIComponent(job.outputPath)), 200, prefix);
      assert.deepEqual(await invoke(session, "delete_job", { id: job.id }), { ok: null });
      for (const prefix of [base, "asset://localhost/"])
        assert.equal(await fetchStatus(session, prefix + encodeURIComponent(job.outputPath)), 403, prefix);
    });

  test("keeps its page: a script cannot send the window to an empty page or a remote site", async () => {
    await session.execute("window.__stayed = true;");
    // The asset host's own address is refused too, and logged without the token that opens it.
    const token = base.match(/\/([0-9a-f]{32})\/$/)[1];
    const hostTarget = `${base}${encodeURIComponent("/etc/hostname")}`;
    const targets = [
      ["about:blank", "about:blank"],
      ["https://example.com/", "https://example.com/"],
      [hostTarget, hostTarget.replace(token, "<token>")],
    ];
    for (const [target, shown] of targets) {
      const logged = driver.output.length;
      await session.execute("location.href = arguments[0];", target);
      await waitFor(() => driver.output.slice(logged).includes(`navigation refused: ${shown}`));
      assert.ok(!driver.output.slice(logged).includes(token), `${target}: the token stays out of the log`);
      assert.equal(await session.execute("return location.href"), "reelmint://app/index.html", target);
      assert.equal(await session.execute("return window.__stayed"), true, `${target}: the same page, not loaded again`);
    }
    assert.ok((await invoke(session, "get_settings")).ok, "the page still reaches the back end");
  });

  // Last: WebKit's driver ends its session when the page's process dies, so from here on the program is watched
  // from outside (its log, its processes) and ended by the test.
  test("loads the page again when its process is killed", async () => {
    const program = processTree(driver.child.pid).find((p) => p.exe === realpathSync(PROGRAM));
    assert.ok(program, "the program runs under the driver");
    const pagesOf = () => processTree(program.pid).filter((p) => p.exe.endsWith("/WebKitWebProcess"));
    const killed = pagesOf();
    assert.ok(killed.length >= 1, JSON.stringify(processTree(program.pid)));
    const logged = driver.output.length;
    try {
      for (const page of killed) process.kill(page.pid, "SIGKILL");
      await waitFor(() => /the page's process crashed; loading the page again/.test(driver.output.slice(logged)));
      await waitFor(() => /the page is loaded again/.test(driver.output.slice(logged)));
      const fresh = pagesOf().filter((p) => !killed.some((k) => k.pid === p.pid));
      assert.ok(fresh.length >= 1, "a new page process serves the window");
      assert.equal(execFileSync("xdotool", ["search", "--pid", String(program.pid), "--name", "Reelmint"]).length > 0, true);
    } finally {
      process.kill(program.pid, "SIGTERM");
    }
  });
});

async function waitFor(check, timeoutMs = PATIENCE_MS, intervalMs = 100) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${check}`);
    await sleep(intervalMs);
  }
}

describe("a stored video replaced while the program is closed", () => {
  test("is served by neither address after the next start, and neither is the file a link there leads to", async () => {
    const env = programEnvironment(join(home, "swap-data"), { XDG_CACHE_HOME: cacheHome, XDG_CONFIG_HOME: join(home, "config") });
    const source = clip("swapped-while-closed.mp4", H264);
    const secret = join(home, "private-notes.txt");
    writeFileSync(secret, "root:private");
    const statuses = async (session) => {
      const base = await session.execute("return window.__REELMINT_ASSET_BASE__");
      const found = {};
      for (const prefix of [base, "asset://localhost/"])
        for (const path of [source, secret]) found[`${prefix === base ? "host" : "scheme"} ${path}`] = await fetchStatus(session, prefix + encodeURIComponent(path));
      return found;
    };
    let { driver, session } = await launch(env, { scriptTimeoutMs: PATIENCE_MS });
    try {
      await pageReady(session);
      assert.ok((await invoke(session, "add_video", { path: source })).ok);
      const before = await statuses(session);
      assert.equal(before[`host ${source}`], 200, JSON.stringify(before));
    } finally {
      await shutDown(driver, session);
    }
    rmSync(source);
    symlinkSync(secret, source);
    ({ driver, session } = await launch(env, { scriptTimeoutMs: PATIENCE_MS }));
    try {
      await pageReady(session);
      const after = await statuses(session);
      for (const [address, status] of Object.entries(after)) assert.equal(status, 403, address);
      const body = await session.executeAsync(
        `const [url, done] = arguments; fetch(url).then((r) => r.text()).then(done, (e) => done(String(e)));`,
        (await session.execute("return window.__REELMINT_ASSET_BASE__")) + encodeURIComponent(source),
      );
      assert.doesNotMatch(body, /root:private/);
    } finally {
      await shutDown(driver, session);
    }
  });
});

describe("a flood of idle connections from another program on this machine", () => {
  test("leaves conversions, additions and playback working, and playback comes back when it ends",
    async (t) => {
      // Started with a soft limit of 512 descriptors under a hard limit of 1,024, as desktops commonly set them.
      const { driver, session } = await launch(environment(), { scriptTimeoutMs: PATIENCE_MS, openFiles: [512, 1024] });
      const sockets = [];
      try {
        await pageReady(session);
        const base = await session.execute("return window.__REELMINT_ASSET_BASE__");
        const port = Number(new URL(base).port);
        const program = processTree(driver.child.pid).find((p) => p.exe === realpathSync(PROGRAM));
        assert.ok(program, "the program runs under the driver");
        const limits = readFileSync(`/proc/${program.pid}/limits`, "utf8").match(/Max open files\s+(\d+)\s+(\d+)/);
        assert.deepEqual(limits.slice(1), ["1024", "1024"], "the soft limit was raised to the hard one");
        const first = await invoke(session, "add_video", { path: clip("before-flood.mp4", H264) });
        assert.ok(first.ok, JSON.stringify(first));
        const rest = usage(program.pid);

        // Another program opens 2,000 connections that ask for nothing and holds them, a few at a time: each wave
        // once the host has taken the last one (the listening socket's queue is empty again), as a program that
        // keeps connecting sees it.
        let closedByHost = 0;
        let holding = true;
        for (let wave = 0; wave < 2000 / 8; wave++) {
          await Promise.all(
            Array.from({ length: 8 }, () => new Promise((resolve) => {
              const socket = connect({ host: "127.0.0.1", port }, resolve);
              socket.on("error", resolve);
              socket.on("close", () => {
                if (holding) closedByHost++;
                resolve();
              });
              sockets.push(socket);
            })),
          );
          await waitFor(() => acceptQueue(port) === 0, PATIENCE_MS, 5).catch(() => {
            throw new Error(`the host stopped taking connections after ${sockets.length}`);
          });
        }
        const flooded = usage(program.pid);

        const job = await convert(session, first.ok.id, join(home, "under-flood.mp4"));
        assert.equal(job.status, "completed", JSON.stringify(job));
        const path = clip("during-flood.mp4", H264);
        const added = await invoke(session, "add_video", { path });
        assert.ok(added.ok, JSON.stringify(added));
        const played = await play(session, base + encodeURIComponent(path));
        assert.equal(played.error, undefined, JSON.stringify(played));
        const held = usage(program.pid);
        const closedWhileHeld = closedByHost;

        holding = false;
        const released = Date.now();
        for (const socket of sockets) socket.destroy();
        const again = await play(session, base + encodeURIComponent(path) + "?after-the-flood");
        const recovered = Date.now() - released;
        assert.equal(again.error, undefined, JSON.stringify(again));
        t.diagnostic(`at rest: ${rest.descriptors} descriptors, ${rest.threads} threads`);
        t.diagnostic(`2,000 connections just opened: ${flooded.descriptors} descriptors, ${flooded.threads} threads`);
        t.diagnostic(`holding them while converting, adding and playing: ${held.descriptors} descriptors, ` +
          `${held.threads} threads; the host had closed ${closedWhileHeld} of them`);
        t.diagnostic(`playback after the release: ${recovered} ms`);
      } finally {
        for (const socket of sockets) socket.destroy();
        await shutDown(driver, session);
      }
    });
});

describe("a proxy named in the environment", () => {
  test("is never handed the asset host's addresses, and pictures and players still load", async () => {
    // A proxy that records what it is handed. It passes tunnels on, because the program's side of WebKit's
    // automation (its remote inspector, which follows the desktop's proxy settings) reaches the driver through it;
    // plain requests it answers with an error, as a proxy that cannot reach 127.0.0.1 would.
    const seen = [];
    const tunnels = new Set();
    const proxy = createServer((request, response) => {
      seen.push(`${request.method} ${request.url}`);
      response.writeHead(502).end();
    });
    proxy.on("connect", (request, client, head) => {
      seen.push(`CONNECT ${request.url}`);
      const [host, port] = request.url.split(":");
      const target = connect({ host, port: Number(port) }, () => {
        client.write("HTTP/1.1 200 Connection Established\r\n\r\n");
        target.write(head);
        target.pipe(client).pipe(target);
      });
      for (const socket of [client, target]) {
        tunnels.add(socket);
        socket.on("error", () => {});
        socket.on("close", () => (client.destroy(), target.destroy()));
      }
    });
    proxy.listen(0, "127.0.0.1");
    await once(proxy, "listening");
    // Only the program is told of the proxy: WebKit's driver takes no proxy for its own side.
    const address = `http://127.0.0.1:${proxy.address().port}`;
    const proxied = join(home, "proxied-program.sh");
    writeFileSync(
      proxied,
      `#!/bin/sh\nunset no_proxy NO_PROXY\nexport http_proxy=${address} HTTP_PROXY=${address}\nexec "${PROGRAM}" "$@"\n`,
      { mode: 0o755 },
    );
    let driver;
    let session;
    try {
      ({ driver, session } = await launch(environment(), { program: proxied, scriptTimeoutMs: PATIENCE_MS }));
      await pageReady(session);
      const base = await session.execute("return window.__REELMINT_ASSET_BASE__");
      const path = clip("proxied.mp4", H264);
      const added = await invoke(session, "add_video", { path });
      assert.ok(added.ok, JSON.stringify(added));
      const thumbnail = await thumbnailOf(session, added.ok.id);
      const width = await session.executeAsync(
        `const [src, done] = arguments;
         const i = new Image(); i.onload = () => done(i.naturalWidth); i.onerror = () => done(0); i.src = src;`,
        base + encodeURIComponent(thumbnail),
      );
      assert.ok(width > 0, "the thumbnail is shown");
      const played = await play(session, base + encodeURIComponent(path));
      assert.equal(played.error, undefined, JSON.stringify(played));
      const host = new URL(base).host;
      const token = base.split("/")[3];
      assert.deepEqual(seen.filter((line) => line.includes(host) || line.includes(token)), [], seen.join("\n"));
    } finally {
      await shutDown(driver, session);
      for (const socket of tunnels) socket.destroy();
      proxy.close();
    }
  });
});

describe("WebKit's own data", () => {
  test("stays in the program's folders and the page's storage does not outlive the run", async () => {
    const local = join(home, "storage");
    const env = { ...environment(), XDG_DATA_HOME: join(local, "data"), XDG_CACHE_HOME: join(local, "cache") };
    for (const round of [1, 2]) {
      const { driver, session } = await launch(env);
      try {
        await pageReady(session);
        const kept = await session.executeAsync(
          `const done = arguments[0];
           const before = localStorage.getItem("kept");
           localStorage.setItem("kept", "yes");
           const open = indexedDB.open("kept", 1);
           open.onupgradeneeded = () => open.result.createObjectStore("s");
           open.onsuccess = () => { open.result.close(); done(before); };
           open.onerror = () => done(before);`,
        );
        assert.equal(kept, null, `round ${round}: nothing stored by an earlier run`);
        await session.close();
      } finally {
        await driver.stop();
      }
    }
    assert.deepEqual(readdirSync(join(local, "data")), ["app.reelmint.desktop"]);
    assert.ok(!readdirSync(join(local, "cache")).includes("reelmint"), readdirSync(join(local, "cache")).join());
    const stored = readdirSync(join(local, "data", "app.reelmint.desktop"), { recursive: true });
    assert.ok(!stored.some((name) => /hsts|localstorage|indexeddb|storage/i.test(name)), stored.join());
  });
});

after(() => rmSync(home, { recursive: true, force: true }));
