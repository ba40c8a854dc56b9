// The real program in its window on a virtual display, driven through WebKit's own WebDriver: window limits, the
// embedded page under its security policy, the invoke bridge, events, the asset scheme and a file drop from a
// second GTK program. Screenshots of the window in both schemes are kept in REELMINT_ARTIFACTS.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  DRAG_SOURCE,
  PROGRAM,
  SCREENSHOT,
  decodePng,
  dropFromDragSource,
  invoke,
  launch,
  makeHome,
  pageReady,
  programEnvironment,
  recordEvents,
  shutDown,
  stillScreenshot,
} from "./program.mjs";
import { PATIENCE_MS } from "./webdriver.mjs";

const ARTIFACTS = process.env.REELMINT_ARTIFACTS ?? join(tmpdir(), "reelmint-shell-artifacts");
assert.ok(PROGRAM, "REELMINT_PROGRAM names the program under test");
assert.ok(process.env.DISPLAY, "the window tests run on a display (xvfb-run)");

const { home, xdg, dataDir, remove } = makeHome("reelmint-window-");

// A picture of the window as the screen shows it, PNG, kept with the test's artifacts.
function screenshot(session, name) {
  return stillScreenshot(session, join(ARTIFACTS, name));
}

// The window shows the page itself in the colours of `scheme`: the page's own background where the editor pane is
// empty, light or dark as the scheme is, and the product name in the header drawn in a contrasting colour. The
// picture is taken again until it does: on a busy machine the page may be in its elements before it is on screen,
// and the screen can hold still for two pictures in between. The last picture is kept as `name`.
async function assertShowsPage(session, name, scheme) {
  const end = Date.now() + PATIENCE_MS;
  for (;;) {
    const faults = pageFaults(decodePng(await screenshot(session, name)), await pageLayout(session), scheme);
    if (faults.length === 0) return;
    if (Date.now() > end) assert.fail(faults.join("; "));
  }
}

function pageLayout(session) {
  return session.execute(`
    const pane = document.querySelector('[data-testid=editor-empty]').getBoundingClientRect();
    const title = document.querySelector('header h1').getBoundingClientRect();
    return {
      pane: [Math.round(pane.left) + 8, Math.round(pane.top) + 8],
      title: [Math.floor(title.left), Math.floor(title.top), Math.ceil(title.width), Math.ceil(title.height)],
      background: getComputedStyle(document.body).backgroundColor.match(/\\d+/g).slice(0, 3).map(Number),
    };`);
}

// What the picture gets wrong, in words; none when it shows the page as it should.
function pageFaults(picture, page, scheme) {
  if (picture.width !== 1280) return [`a picture ${picture.width} pixels wide`];
  const faults = [];
  const shown = picture.pixel(...page.pane);
  if (!shown.every((v, i) => Math.abs(v - page.background[i]) <= 3)) faults.push(`background ${shown}, page says ${page.background}`);
  if (scheme === "light" && !shown.every((v) => v > 200)) faults.push(`a light background, got ${shown}`);
  if (scheme === "dark" && !shown.every((v) => v < 60)) faults.push(`a dark background, got ${shown}`);
  const [left, top, width, height] = page.title;
  let ink = 0;
  for (let y = top; y < top + height; y++)
    for (let x = left; x < left + width; x++) if (picture.pixel(x, y).some((v, i) => Math.abs(v - shown[i]) > 100)) ink++;
  if (ink < 20) faults.push(`the header's title is drawn (${ink} pixels of ink)`);
  return faults;
}

describe("the window", () => {
  let driver;
  let session;

  before(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    ({ driver, session } = await launch(programEnvironment(xdg), { scriptTimeoutMs: PATIENCE_MS }));
    await pageReady(session);
  });

  after(async () => {
    await shutDown(driver, session);
  });

  test("opens centred at 1280×800 and cannot be made smaller than 960×600", async () => {
    assert.equal(await session.title(), "Reelmint");
    const screen = await session.execute("return [screen.width, screen.height]");
    const rect = await session.rect();
    assert.deepEqual([rect.width, rect.height], [1280, 800]);
    assert.deepEqual([rect.x, rect.y], [(screen[0] - 1280) / 2, (screen[1] - 800) / 2]);

    await session.setRect({ width: 500, height: 300 });
    const small = await session.rect();
    assert.deepEqual([small.width, small.height], [960, 600]);
    await session.setRect({ width: 1280, height: 800 });
  });

  test("shows the embedded start page under the security policy", async () => {
    assert.equal(await session.execute("return location.href"), "reelmint://app/index.html");
    const served = await session.executeAsync(`
      const done = arguments[0];
      fetch("/index.html").then(async (r) => done({ policy: r.headers.get("content-security-policy"),
        type: r.headers.get("content-type"), html: await r.text() }), (e) => done({ error: String(e) }));`);
    assert.equal(served.type, "text/html; charset=utf-8");
    assert.match(served.policy, /default-src 'self' reelmint:/);
    assert.match(served.policy, /connect-src 'self' asset: http:\/\/127\.0\.0\.1:\d+(;|$)/);
    // Every inline script of the served page, hashed here, is named in script-src, and nothing else is.
    const hashes = await session.executeAsync(
      `const [html, done] = arguments;
       const doc = new DOMParser().parseFromString(html, "text/html");
       const bodies = [...doc.querySelectorAll("script:not([src])")].map((s) => s.textContent);
       Promise.all(bodies.map(async (body) => {
         const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(body));
         return "'sha256-" + btoa(String.fromCharCode(...new Uint8Array(digest))) + "'";
       })).then(done);`,
      served.html,
    );
    assert.ok(hashes.length >= 1, "the start page has its theme script");
    const scriptSrc = served.policy.match(/script-src ([^;]*)/)[1].split(" ");
    assert.deepEqual(scriptSrc, ["'self'", ...hashes]);
    // The page's own module ran (it filled the root element), the stylesheet applied.
    await session.until("return document.getElementById('root').childElementCount > 0");
    assert.ok(await session.execute("return crypto.randomUUID().length === 36"), "the page scheme is secure");
  });

  test("runs the theme script and no inline script without its hash", async () => {
    const dark = await session.execute("return matchMedia('(prefers-color-scheme: dark)').matches");
    assert.equal(await session.execute("return document.documentElement.classList.contains('dark')"), dark);
    const outcome = await session.executeAsync(`
      const done = arguments[0];
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
      const script = document.createElement("script");
      script.textContent = "window.__unhashedRan = true;";
      document.head.appendChild(script);
      setTimeout(() => done({ ran: window.__unhashedRan === true, violations }), 300);`);
    assert.deepEqual(outcome, { ran: false, violations: ["script-src-elem"] });
  });

  test("blocks a fetch to another origin", async () => {
    const other = `${driver.base}/status`; // a live server on this machine, so only the policy can stop it
    const outcome = await session.executeAsync(
      `const [url, done] = arguments;
       const violations = [];
       document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
       fetch(url).then(() => done({ loaded: true, violations }), () => setTimeout(() => done({ loaded: false, violations }), 100));`,
      other,
    );
    assert.deepEqual(outcome, { loaded: false, violations: ["connect-src"] });
  });

  test("answers calls with a result, a body failure's code and message, or the shell's plain text", async () => {
    const settings = await invoke(session, "get_settings");
    assert.equal(settings.ok.theme, "system");
    const id = "00000000-0000-4000-8000-000000000000";
    const missing = await invoke(session, "get_job", { id });
    assert.deepEqual(Object.keys(missing), ["error"]);
    assert.equal(typeof missing.error.code, "string");
    assert.match(missing.error.message, new RegExp(id));
    assert.deepEqual(await invoke(session, "no_such_command"), { reject: "command no_such_command not found" });
    assert.ok(typeof (await invoke(session, "get_job", {})).reject === "string", "undecodable arguments");
    assert.ok(typeof (await invoke(session, "shell|nothing")).reject === "string");
    const garbage = await session.executeAsync(
      "const done = arguments[0]; window.webkit.messageHandlers.ipc.postMessage('{').then((t) => done(JSON.parse(t)));",
    );
    assert.equal(typeof garbage.reject, "string");
  });

  test("serves allowed files with ranges and refuses the rest", async () => {
    const thumbnails = join(dataDir, "thumbnails");
    const bytes = Buffer.from(Array.from({ length: 1000 }, (_, i) => i % 251));
    writeFileSync(join(thumbnails, "range.bin"), bytes);
    const outside = join(home, "outside.bin");
    writeFileSync(outside, bytes);
    const url = (path) => "asset://localhost/" + encodeURIComponent(path);

    const read = (target, options) =>
      session.executeAsync(
        `const [url, options, done] = arguments;
         fetch(url, options).then(async (r) => done({ status: r.status, range: r.headers.get("content-range"),
           length: r.headers.get("content-length"), body: [...new Uint8Array(await r.arrayBuffer())] }),
           (e) => done({ error: String(e) }));`,
        target,
        options,
      );
    const partial = await read(url(join(thumbnails, "range.bin")), { headers: { Range: "bytes=10-19" } });
    assert.equal(partial.status, 206);
    assert.equal(partial.range, "bytes 10-19/1000");
    assert.deepEqual(partial.body, [...bytes.subarray(10, 20)]);
    const tail = await read(url(join(thumbnails, "range.bin")), { headers: { Range: "bytes=990-" } });
    assert.deepEqual([tail.status, tail.range, tail.body], [206, "bytes 990-999/1000", [...bytes.subarray(990)]]);
    const head = await read(url(join(thumbnails, "range.bin")), { method: "HEAD" });
    assert.deepEqual([head.status, head.length, head.body.length], [200, "1000", 0]);
    const beyond = await read(url(join(thumbnails, "range.bin")), { headers: { Range: "bytes=5000-" } });
    assert.equal(beyond.status, 416);

    assert.equal((await read(url(outside))).status, 403);
    assert.equal((await read(url(join(thumbnails, "..", "..", "..", "outside.bin")))).status, 403);
    assert.equal((await read(url(join(thumbnails, "absent.bin")))).status, 404);
    // A picture the page shows through the asset scheme loads; one from elsewhere does not.
    const pictures = await session.executeAsync(
      `const [inside, outside, done] = arguments;
       const load = (src) => new Promise((resolve) => { const i = new Image(); i.onload = () => resolve(true); i.onerror = () => resolve(false); i.src = src; });
       Promise.all([load(inside), load(outside)]).then(done);`,
      url(join(thumbnails, "pixel.png")),
      url(outside),
    );
    assert.deepEqual(pictures, [false, false], "pixel.png does not exist yet");
    writeFileSync(
      join(thumbnails, "pixel.png"),
      Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==", "base64"),
    );
    const shown = await session.executeAsync(
      `const [inside, done] = arguments;
       const i = new Image(); i.onload = () => done(true); i.onerror = () => done(false); i.src = inside + "?again";`,
      url(join(thumbnails, "pixel.png")),
    );
    assert.equal(shown, true);
  });

  test("delivers the back end's events to the page", async () => {
    await recordEvents(session);
    const clip = join(home, "clip.mp4");
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2",
      "-pix_fmt", "yuv420p", clip]);
    const video = await invoke(session, "add_video", { path: clip });
    assert.ok(video.ok, JSON.stringify(video));
    const preset = (await invoke(session, "list_presets")).ok[0];
    const job = await invoke(session, "create_job", { videoId: video.ok.id, preset, outputPath: join(home, "out.mp4") });
    assert.ok(job.ok, JSON.stringify(job));
    assert.deepEqual(await invoke(session, "approve_preview", { jobId: job.ok.id }), { ok: null });
    const seen = await session.until(
      `return window.__seen.find((e) => e.name === "job-status-change" && e.payload.jobId === ${JSON.stringify(job.ok.id)});`,
    );
    assert.equal(typeof seen.payload, "object", "the payload arrives as the JSON the back end sent");

    // A stored video's own file is served (seeking asks for a range of it).
    const size = readFileSync(clip).length;
    const ranged = await session.executeAsync(
      `const [url, done] = arguments;
       fetch(url, { headers: { Range: "bytes=0-99" } }).then((r) => done([r.status, r.headers.get("content-range")]));`,
      "asset://localhost/" + encodeURIComponent(clip),
    );
    assert.deepEqual(ranged, [206, `bytes 0-99/${size}`]);
  });

  test("a file dropped from another program arrives as absolute paths", { skip: !DRAG_SOURCE }, async () => {
    await recordEvents(session);
    const dropped = [join(home, "dropped one.mp4"), join(home, "dropped-two.mkv")];
    for (const path of dropped) writeFileSync(path, "not really a video");
    await dropFromDragSource(session, dropped, {
      step: [100, 60],
      whileOver: () => session.until("return window.__seen.some((e) => e.name === 'drag-enter')"),
      afterDrop: async () => {
        const drop = await session.until("return window.__seen.find((e) => e.name === 'drag-drop')");
        assert.deepEqual(drop.payload, { paths: dropped });
        const enter = await session.execute("return window.__seen.find((e) => e.name === 'drag-enter')");
        assert.deepEqual(enter.payload, { paths: dropped });
        assert.equal(await session.execute("return location.href"), "reelmint://app/index.html", "no navigation to the file");
      },
    });
  });

  test("a screenshot of the light window", { skip: !SCREENSHOT }, async () => {
    await session.until("return document.querySelector('[data-testid=drop-zone]')?.dataset.dragging === 'false'");
    assert.equal(await session.execute("return document.documentElement.classList.contains('dark')"), false);
    await assertShowsPage(session, "window-light.png", "light");
  });
});

describe("the window in a dark desktop", () => {
  test("paints dark from the first frame and keeps a screenshot", async () => {
    const { driver, session } = await launch(programEnvironment(xdg, { GTK_THEME: "Adwaita:dark" }));
    try {
      await pageReady(session, "document.querySelector('header h1') !== null");
      assert.equal(await session.execute("return matchMedia('(prefers-color-scheme: dark)').matches"), true);
      assert.equal(await session.execute("return document.documentElement.classList.contains('dark')"), true);
      if (SCREENSHOT) await assertShowsPage(session, "window-dark.png", "dark");
    } finally {
      await shutDown(driver, session);
    }
  });
});

after(remove);
