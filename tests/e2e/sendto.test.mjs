// Send-to in the real window: one real clip with motion, noise and sound goes to three destinations of different
// caps through the page's own panel; real ffmpeg converts each, and every output is checked with ffprobe and its
// size on disk against its destination's cap, frame size and aspect. (sendto_sources.test.mjs takes the sources
// people bring: portrait, PCM sound, a small download, a long clip.)

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { App, makeClip, makeHome, sleep } from "./harness.mjs";
import { contrastOnScreen } from "./viewHelpers.mjs";

const home = makeHome("reelmint-e2e-sendto-");
const out = join(home.home, "out");
const MIB = 1048576;

function probe(path) {
  const json = execFileSync("ffprobe", ["-v", "error", "-show_streams", "-show_format", "-of", "json", path], { encoding: "utf8" });
  const info = JSON.parse(json);
  return {
    video: info.streams.find((s) => s.codec_type === "video"),
    audio: info.streams.find((s) => s.codec_type === "audio"),
    duration: Number(info.format.duration),
  };
}

describe("send to destinations", () => {
  let app;
  let clip;

  before(async () => {
    mkdirSync(out, { recursive: true });
    // MPEG-4 Part 2 in MP4, so no destination can remux it; heavy moving noise so the capped encodes use their whole
    // budget and the cap, not the content, decides the size.
    clip = makeClip(join(home.home, "Trip: day-1.mp4"), {
      seconds: 8,
      size: "1280x720",
      extra: ["-vf", "noise=alls=60:allf=t+u", "-c:v", "mpeg4", "-q:v", "2"],
    });
    app = await App.start(home.xdg);
    const current = await app.invoke("get_settings");
    await app.invoke("update_settings", { settings: { ...current, defaultOutputFolder: out, parallelJobs: 1 } });
    await app.execute("return window.__reelmintStores.settings.getState().refresh();");
    await app.execute("return window.__reelmintStores.videos.getState().addVideos([arguments[0]]);", clip);
    await app.click(await app.byTestId("video-list-item"));
    await app.byTestId("sendto-panel");
  });
  after(async () => {
    await app?.stop();
    home.remove();
  });

  test("picks are numbered in pick order and summed in the summary", async () => {
    assert.equal((await app.text(await app.byTestId("sendto-summary"))).trim(), "Pick one or more destinations to convert this video.");
    for (const id of ["discord", "whatsapp", "tiktok"]) await app.click(await app.byTestId(`dest-${id}`));
    for (const [id, n] of [["discord", "1"], ["whatsapp", "2"], ["tiktok", "3"]]) {
      assert.equal(await app.text(await app.byTestId(`dest-order-${id}`)), n);
      assert.equal(await app.attribute(await app.byTestId(`dest-${id}`), "aria-checked"), "true");
    }
    // A landscape source for a portrait destination asks how to fit it; only TikTok's row is there.
    const fitRows = await app.execute("return [...document.querySelectorAll('[data-testid^=fit-][data-testid$=-letterbox]')].map((e) => e.dataset.testid);");
    assert.deepEqual(fitRows, ["fit-tiktok-letterbox"]);
    await app.click(await app.byTestId("fit-tiktok-crop"));
    assert.equal(await app.attribute(await app.byTestId("fit-tiktok-crop"), "aria-pressed"), "true");
    const summary = (await app.text(await app.byTestId("sendto-summary"))).trim();
    assert.match(summary, /^Will produce 3 files \(~\d+ MB total\): Trip: day-1_discord\.mp4, Trip: day-1_whatsapp\.mp4, Trip: day-1_tiktok\.mp4$/);
    assert.equal(await app.text(await app.byTestId("sendto-convert-line")), "3 destinations queued in parallel");
    assert.equal(await app.text(await app.byTestId("sendto-convert-button")), "Convert to 3 destinations");
    await app.screenshots("sendto-panel");
  });

  test("each output obeys its destination's cap, frame and aspect", async () => {
    await app.click(await app.byTestId("sendto-convert-button"));
    await app.byText("Queued 3 conversions");
    await app.byText("Discord, WhatsApp, TikTok");
    const deadline = Date.now() + 780000;
    let jobs;
    for (;;) {
      jobs = await app.invoke("list_jobs");
      if (jobs.length === 3 && jobs.every((j) => ["completed", "failed", "cancelled"].includes(j.status))) break;
      assert.ok(Date.now() < deadline, `jobs still running: ${jobs.map((j) => j.status)}`);
      await sleep(2000);
    }
    const byName = Object.fromEntries(jobs.map((j) => [j.presetSnapshot.name, j]));
    for (const j of jobs) assert.equal(j.status, "completed", `${j.presetSnapshot.name}: ${j.error}`);
    // Created one after another in pick order.
    assert.deepEqual(
      [...jobs].sort((a, b) => a.createdAt.localeCompare(b.createdAt)).map((j) => j.presetSnapshot.name),
      ["Discord", "WhatsApp", "TikTok"],
    );

    const cases = [
      // name, file, cap in MiB, width, height. The caps allow far more than a 720p picture needs, so both ask for
      // the 1200 kbps a normal 720p encode takes; the crop to 9:16 keeps the centre at its own size.
      ["Discord", "Trip: day-1_discord.mp4", 10, 1280, 720],
      ["WhatsApp", "Trip: day-1_whatsapp.mp4", 16, 1280, 720],
      ["TikTok", "Trip: day-1_tiktok.mp4", null, 406, 720],
    ];
    const report = [];
    for (const [name, file, capMb, width, height] of cases) {
      const path = join(out, file);
      assert.equal(byName[name].outputPath, path);
      const size = statSync(path).size;
      const info = probe(path);
      assert.equal(info.video.codec_name, "h264", name);
      assert.equal(info.audio?.codec_name, "aac", name);
      assert.equal(`${info.video.width}x${info.video.height}`, `${width}x${height}`, name);
      assert.ok(!info.video.sample_aspect_ratio || ["1:1", "0:1"].includes(info.video.sample_aspect_ratio), `${name} SAR ${info.video.sample_aspect_ratio}`);
      assert.ok(Math.abs(info.duration - 8) < 0.5, `${name} lasts ${info.duration}`);
      if (capMb !== null) {
        assert.ok(size <= capMb * MIB, `${name}: ${size} bytes over its ${capMb} MB cap`);
        // A normal 720p encode's rate, not the cap's: the cap is a ceiling. (This much noise cannot be held to
        // 1200 kbps, so the file comes out above the rate, still far under the cap.)
        assert.equal(byName[name].presetSnapshot.video.qualityMode.targetKbps, 1200, name);
      }
      report.push(`${name} ${(size / MIB).toFixed(2)} MiB${capMb ? ` of ${capMb} (${((100 * size) / (capMb * MIB)).toFixed(1)}%)` : ""}`);
    }
    console.log(`outputs: ${report.join("; ")}`);
  });
  test("a single pick is confirmed first; cancelling creates nothing", async () => {
    const before = (await app.invoke("list_jobs")).length;
    for (const id of ["whatsapp", "tiktok"]) await app.click(await app.byTestId(`dest-${id}`));
    assert.equal(await app.text(await app.byTestId("sendto-convert-button")), "Convert");
    await app.click(await app.byTestId("sendto-convert-button"));
    const summary = await app.text(await app.byTestId("confirm-summary"));
    assert.match(summary, /Trip: day-1_discord/);
    await app.screenshots("sendto-confirm");
    await app.click(await app.byTestId("confirm-cancel"));
    await sleep(500);
    assert.equal((await app.invoke("list_jobs")).length, before);

    await app.click(await app.byTestId("sendto-convert-button"));
    await app.click(await app.byTestId("confirm-start"));
    await app.byText("Queued 1 conversion");
    const jobs = await app.invoke("list_jobs");
    assert.equal(jobs.length, before + 1);
    const newest = [...jobs].sort((a, b) => b.createdAt.localeCompare(a.createdAt))[0];
    assert.equal(newest.presetSnapshot.name, "Discord");
  });

  test("the trim card sits before the convert panel", async () => {
    const order = await app.execute(
      `const trim = document.querySelector('[data-testid=trim-editor]');
       const convert = document.querySelector('[data-testid=sendto-convert]');
       return trim.compareDocumentPosition(convert) & Node.DOCUMENT_POSITION_FOLLOWING ? "trim first" : "convert first";`,
    );
    assert.equal(order, "trim first");
    const [trimTop, convertTop] = await app.execute(
      "return ['trim-editor', 'sendto-convert'].map((id) => document.querySelector('[data-testid=' + id + ']').getBoundingClientRect().top);",
    );
    assert.ok(trimTop < convertTop, "and above it on screen");
  });

  test("every destination's accent stands out in both themes (TikTok's black and Slack's aubergine too)", async () => {
    const toggle = await app.byRole("button", "Toggle theme");
    for (const dark of [false, true]) {
      if ((await app.execute("return document.documentElement.classList.contains('dark');")) !== dark) {
        await app.click(toggle);
        await app.until(`return document.documentElement.classList.contains('dark') === ${dark};`);
      }
      for (const id of ["whatsapp", "discord", "imessage", "email", "instagram_reels", "tiktok", "youtube_shorts", "youtube", "web", "slack"]) {
        // polled: the colours may still be fading into the new theme
        let ratio = 0;
        await app.waitFor(async () => (ratio = await contrastOnScreen(app, await app.byTestId(`dest-icon-${id}`))) >= 3, "the contrast").catch(() => {});
        assert.ok(ratio >= 3, `${id} in the ${dark ? "dark" : "light"} theme: contrast ${ratio.toFixed(2)}`);
      }
    }
    await app.screenshots("sendto-accents");
  });
});
