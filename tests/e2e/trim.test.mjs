// The trim editor and the preview comparison in the real window, driven by the mouse and the keyboard: the two
// trim thumbs stop short of each other, the fields refuse what they cannot store, the preview shows the trimmed
// part, and the two players keep seeking together after the comparison has played to its end (H.264 and VP9).

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { App, PATIENCE_MS, makeClip, makeHome, sleep, waitFor } from "./harness.mjs";
import { newestJobDone } from "./viewHelpers.mjs";

let home = makeHome("reelmint-e2e-trim-");
let clips = join(home.home, "clips");
let app;

const stored = async (filename) => (await app.invoke("list_videos")).find((v) => v.filename === filename);
const storedTrim = async (filename) => (await stored(filename)).trim;
const valueOf = (testId) => app.execute(`return document.querySelector('[data-testid="${testId}"]').value;`);
const near = (a, b) => Math.abs(a - b) < 1e-6;
/** "00:00:07.50", the fields' form. */
const timecode = (s) => {
  const v = Math.round(s * 100) / 100;
  return `00:${String(Math.floor(v / 60)).padStart(2, "0")}:${(v % 60).toFixed(2).padStart(5, "0")}`;
};

/** Waits until the stored trim is `start`–`end` and both fields show it. */
async function trimIs(filename, start, end) {
  await waitFor(async () => {
    const t = await storedTrim(filename);
    return t !== null && near(t.startSeconds, start) && near(t.endSeconds, end);
  }, `the trim ${start}–${end}`);
  await app.until(
    `return document.querySelector('[data-testid=trim-start]').value === ${JSON.stringify(timecode(start))} &&
            document.querySelector('[data-testid=trim-end]').value === ${JSON.stringify(timecode(end))};`,
  );
  // a write still in flight would change the stored trim again: once none is, it must still be this one
  await app.until("return document.querySelector('[data-testid=trim-editor]').getAttribute('aria-busy') === 'false';");
  const t = await storedTrim(filename);
  assert.ok(near(t.startSeconds, start) && near(t.endSeconds, end), `stays ${start}–${end}, is ${JSON.stringify(t)}`);
}

/** Brings the element into the middle of its scrolling pane (WebDriver scrolls the window, not the editor). */
async function show(element) {
  await app.execute("arguments[0].scrollIntoView({ block: 'center', inline: 'nearest' });", element);
  return element;
}

async function tap(element) {
  await app.click(await show(element));
}

/** Types into a trim field as a user does (select all, type over it), then leaves it with Tab. */
async function typeInto(testId, text) {
  const field = await app.byTestId(testId);
  await tap(field);
  await app.press(["Control"], "a");
  await app.type(field, text);
  await app.press([], "\uE004"); // Tab
}

const thumb = (name) => app.byRole("slider", name);

/** About the pixels between two values on the trim slider (the thumbs' own overhang aside). */
async function pixelsFor(fromSeconds, toSeconds, duration) {
  const width = await app.execute("return document.querySelector('[data-testid=trim-slider]').getBoundingClientRect().width;");
  return Math.round(((toSeconds - fromSeconds) / duration) * width);
}

/** Drags the start (0) or end (1) thumb with the mouse by `pixels` in ten moves. */
async function dragThumb(index, pixels) {
  const element = await show(await app.element(`return document.querySelectorAll('[data-testid=trim-slider] [role=slider]')[${index}] ?? null;`));
  const step = pixels / 10;
  const moves = Array.from({ length: 10 }, (_, i) => [Math.round(step * (i + 1)) - Math.round(step * i), 0]);
  await app.drag(element, moves);
}

async function pickVideo(filename) {
  const button = await app.element(
    `return [...document.querySelectorAll('[data-testid=video-list-item]')].find((el) => el.querySelector('[title="${filename}"]'))?.querySelector('button') ?? null;`,
  );
  await app.click(button);
  await app.until(`return document.querySelector('[data-testid=editor-title]')?.textContent === ${JSON.stringify(filename)};`);
}

async function choose(testId, value) {
  await app.pick(await show(await app.byTestId(testId)), `return byTestId(${JSON.stringify(`${testId}-${value}`)});`);
}

describe("trim and preview", () => {
  let twenty;

  before(async () => {
    mkdirSync(clips, { recursive: true });
    makeClip(join(clips, "twenty.mp4"), { seconds: 20 });
    makeClip(join(clips, "vp9 take.webm"), {
      seconds: 12,
      audio: false,
      extra: ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "400k"],
    });
    app = await App.start(home.xdg);
    for (const name of ["twenty.mp4", "vp9 take.webm"]) await app.invoke("add_video", { path: join(clips, name) });
    await app.reload();
    await app.until("return document.querySelectorAll('[data-testid=video-list-item]').length === 2");
    twenty = await stored("twenty.mp4");
    await pickVideo("twenty.mp4");
  });
  after(async () => {
    await app?.stop();
    home.remove();
  });

  test("the thumbs stop 0.5 s apart and never push each other, by mouse and keyboard", async () => {
    const duration = twenty.metadata.durationSeconds;
    await typeInto("trim-end", "8");
    await trimIs("twenty.mp4", 0, 8);

    // the start dragged toward 14 s stops at 7.5 s; the end stays at 8 s
    await dragThumb(0, await pixelsFor(0, 14, duration));
    await trimIs("twenty.mp4", 7.5, 8);
    await app.screenshots("trim-after-push");

    // the end dragged far left stops 0.5 s after the start
    await typeInto("trim-end", "16");
    await trimIs("twenty.mp4", 7.5, 16);
    await dragThumb(1, -(await pixelsFor(0, 15, duration)));
    await trimIs("twenty.mp4", 7.5, 8);

    // Page Up on the start thumb, six times a second with the end at 12 s: 11.5 s, the end unchanged
    await typeInto("trim-end", "12");
    await trimIs("twenty.mp4", 7.5, 12);
    await tap(await thumb("Trim start"));
    for (let i = 0; i < 6; i++) await app.press([], "\uE00E"); // Page Up
    await trimIs("twenty.mp4", 11.5, 12);
    await app.press([], "\uE010"); // End: no further
    await app.press([], "\uE014"); // Arrow right
    await trimIs("twenty.mp4", 11.5, 12);
    assert.equal(await app.execute("return document.activeElement?.getAttribute('aria-label');"), "Trim start", "the keys stay on the start thumb");
    await app.press([], "\uE011"); // Home
    await trimIs("twenty.mp4", 0, 12);

    // Home on the end thumb stops 0.5 s after the start; End takes it to the video's end
    await tap(await thumb("Trim end"));
    await app.press([], "\uE011"); // Home
    await trimIs("twenty.mp4", 0, 0.5);
    await app.press([], "\uE010"); // End
    await trimIs("twenty.mp4", 0, duration);
    assert.equal(await app.execute("return document.querySelector('[data-testid=trim-error]');"), null);
  });

  test("a start typed after the end is refused with its message; an end past the video shows the end stored", async () => {
    const duration = twenty.metadata.durationSeconds;
    await typeInto("trim-end", "11.5");
    await trimIs("twenty.mp4", 0, 11.5);
    await typeInto("trim-start", "15");
    const error = await app.byTestId("trim-error");
    assert.equal((await app.text(error)).trim(), "The start must come before the end (00:00:11.50).");
    await trimIs("twenty.mp4", 0, 11.5);
    assert.equal(await valueOf("trim-start"), "00:00:00.00");

    await typeInto("trim-start", "3");
    await trimIs("twenty.mp4", 3, 11.5);
    assert.equal(await app.execute("return document.querySelector('[data-testid=trim-error]');"), null, "a stored trim clears the message");
    await typeInto("trim-end", "1:30");
    await trimIs("twenty.mp4", 3, duration);
    assert.equal(await valueOf("trim-end"), timecode(duration));
    await typeInto("trim-end", "2");
    assert.equal((await app.text(await app.byTestId("trim-error"))).trim(), "The end must come after the start (00:00:03.00).");
    await trimIs("twenty.mp4", 3, duration);
  });

  test("the preview shows the trimmed part, and its note says so", async () => {
    await tap(await app.byTestId("mode-manual"));
    await choose("video-codec", "H264");
    await typeInto("trim-start", "2");
    await typeInto("trim-end", "4");
    await trimIs("twenty.mp4", 2, 4);
    await tap(await app.byTestId("generate-preview"));
    await app.byTestId("side-by-side", 5 * PATIENCE_MS);
    await app.byText("from 0:02 · 2.0s window");
    const players =
      "const s = document.querySelector('[data-testid=player-source]'); const p = document.querySelector('[data-testid=player-preview]');";
    await app.until(`${players} return s.readyState >= 1 && p.readyState >= 1;`);
    const clip = await app.execute(`${players} return p.duration;`);
    assert.ok(Math.abs(clip - 2) < 0.15, `a 2-second clip, not ${clip}`);
    assert.equal(
      (await app.text(await app.byTestId("trim-note"))).trim(),
      "The preview shows up to 5 seconds from inside the trim; a shorter trim is previewed whole.",
    );
    await app.until(`${players} return Math.abs(s.currentTime - 2) < 0.05 && p.currentTime < 0.05;`);
    // the output is the 2-second trim, so the projection is the clip's own size
    await app.until("return document.querySelector('[data-testid=preview-size]').textContent !== '—';");
    assert.equal(await app.text(await app.byTestId("projected-size")), await app.text(await app.byTestId("preview-size")));
    await app.byText("2-sec sample with current settings");
    await show(await app.byTestId("side-by-side"));
    await app.screenshots("preview-trimmed");

    // a longer trim is previewed from a tenth into it, for 5 seconds
    await typeInto("trim-end", "14");
    await trimIs("twenty.mp4", 2, 14);
    await tap(await app.byTestId("generate-preview"));
    await app.byText("from 0:03 · 5.0s window", 5 * PATIENCE_MS);
  });

  for (const [codec, filename, audio, window] of [
    ["H264", "twenty.mp4", "aac", "from 0:02 · 5.0s window"],
    ["VP9", "vp9 take.webm", "opus", "from 0:01 · 5.0s window"],
  ]) {
    test(`${codec}: seeking stays mirrored after the comparison played to its end, and after a replay`, async () => {
      await pickVideo(filename);
      await tap(await app.byTestId("mode-manual"));
      await tap(await app.byTestId("trim-reset"));
      await waitFor(async () => (await storedTrim(filename)) === null, "no trim");
      await choose("video-codec", codec);
      await choose("audio-codec", audio);
      if (codec === "VP9") await tap(await app.byTestId("container-webm"));
      await tap(await app.byTestId("generate-preview"));
      await app.byText(window, 5 * PATIENCE_MS); // the new clip, not one shown before
      const players =
        "const s = document.querySelector('[data-testid=player-source]'); const p = document.querySelector('[data-testid=player-preview]');";
      await app.until(`${players} return s.readyState >= 2 && p.readyState >= 2 && !s.seeking && !p.seeking;`);
      const start = await app.execute(`${players} return Number(s.currentTime.toFixed(2));`);

      for (const round of [1, 2]) {
        // play to the end: both stop (and go back to the clip's start)
        await tap(await app.byRole("button", round === 1 ? "Play both" : "Restart comparison"));
        await app.until(`${players} return !p.paused;`);
        await app.until(`${players} return p.paused && s.paused && !p.seeking && !s.seeking && (p.currentTime < 0.1 || p.ended);`);
        await app.byRole("button", "Play both");
        await sleep(1000); // a moment at rest after the end, as a user takes
        // then seek either player: the other follows
        await app.execute(`${players} p.currentTime = 3;`);
        await app.until(`${players} return !p.seeking && !s.seeking && Math.abs(s.currentTime - ${start + 3}) < 0.3;`);
        await app.execute(`${players} s.currentTime = ${start + 1};`);
        await app.until(`${players} return !p.seeking && !s.seeking && Math.abs(p.currentTime - 1) < 0.3;`);
      }
    });
  }
});

describe("two videos in turn", () => {
  // the trim cards on screen: each shows its video's end in its end field
  const cardEnds = () =>
    app.execute("return [...document.querySelectorAll('[data-testid=trim-editor] [data-testid=trim-end]')].map((f) => f.value);");
  const lengthOf = (path) =>
    Number(execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path], { encoding: "utf8" }));

  before(async () => {
    home = makeHome("reelmint-e2e-trim-two-");
    clips = join(home.home, "clips");
    mkdirSync(clips, { recursive: true });
    makeClip(join(clips, "twenty.mp4"), { seconds: 20 });
    makeClip(join(clips, "eight.mp4"), { seconds: 8 });
    app = await App.start(home.xdg);
    for (const name of ["twenty.mp4", "eight.mp4"]) await app.invoke("add_video", { path: join(clips, name) });
    await app.reload();
    await app.until("return document.querySelectorAll('[data-testid=video-list-item]').length === 2");
  });
  after(async () => {
    await app?.stop();
    home.remove();
  });

  /** Goes back and forth between the two videos in `mode`: one trim card each time, then a drag on the 8 s one's. */
  async function switchAndDrag(mode) {
    for (const name of ["twenty.mp4", "eight.mp4", "twenty.mp4", "eight.mp4"]) {
      await pickVideo(name);
      await tap(await app.byTestId(`mode-${mode}`));
      await app.until(`return document.querySelector('[data-testid=mode-${mode}]').getAttribute('aria-selected') === 'true';`);
      const video = await stored(name);
      await app.settles(cardEnds, [timecode(video.trim?.endSeconds ?? video.metadata.durationSeconds)], `the one card of ${name}`);
    }
    const eight = (await stored("eight.mp4")).metadata.durationSeconds;
    await tap(await app.byTestId("trim-reset"));
    await waitFor(async () => (await storedTrim("eight.mp4")) === null, "no trim on eight.mp4");
    await dragThumb(1, -(await pixelsFor(0, 3, eight)));
    const trim = await waitFor(() => storedTrim("eight.mp4"), "the trim of eight.mp4");
    assert.ok(trim.endSeconds < eight - 1, `the end moved in: ${JSON.stringify(trim)}`);
    assert.equal(await storedTrim("twenty.mp4"), null, "the other video keeps its whole length");
  }

  test("manual: one trim card, of the video shown; the other video converts whole", async () => {
    await switchAndDrag("manual");
    await pickVideo("twenty.mp4");
    await tap(await app.byTestId("skip-preview"));
    await tap(await app.byTestId("convert-now"));
    await tap(await app.byTestId("confirm-start"));
    const job = await newestJobDone(app);
    const seconds = lengthOf(job.outputPath);
    assert.ok(Math.abs(seconds - 20) < 0.2, `the output is ${seconds} s long`);
  });

  test("send-to after manual: still one trim card, of the video shown", () => switchAndDrag("send-to"));
});
