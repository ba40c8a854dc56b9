// Jobs cut off by the program's end: after the next start the banner counts the jobs the last shutdown stopped (a
// killed program or an orderly close alike), not the ones an earlier shutdown left failed, and its requeue button
// puts them back in the queue, after which it goes away by itself.

import { after, describe, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { App, makeClip, makeHome } from "./harness.mjs";

describe("jobs interrupted by the program's end", () => {
  const home = makeHome();
  let app;
  let video;
  let preset;

  after(async () => {
    await app?.stop();
    home.remove();
  });

  const interrupted = async () =>
    (await app.invoke("list_jobs")).filter((j) => j.status === "failed" && j.error === "interrupted by app restart");

  /** Starts `n` slow conversions and waits until they all run. */
  async function runJobs(n, tag) {
    for (let i = 1; i <= n; i++) await app.convert(video.id, preset, join(home.home, "out", `${tag} ${i}.mp4`));
    const running = () => app.invoke("list_jobs").then((jobs) => jobs.filter((j) => j.status === "running").length);
    await app.waitFor(async () => (await running()) === n, `${n} jobs running`).catch(async () => assert.equal(await running(), n, `${n} jobs running`));
  }

  async function banner() {
    return (await app.text(await app.byTestId("interrupted-banner"))).replace(/\s+/g, " ");
  }

  test("the banner counts the last shutdown's jobs, in the singular for one, and requeues them", async () => {
    // Two jobs at once: the queue reads its limit when the program starts.
    app = await App.start(home.xdg);
    const settings = await app.invoke("get_settings");
    await app.invoke("update_settings", { settings: { ...settings, parallelJobs: 2 } });
    await app.stop();

    app = await App.start(home.xdg);
    const source = makeClip(join(home.home, "long take.mp4"), { seconds: 60, size: "1280x720" });
    video = await app.invoke("add_video", { path: source });
    preset = structuredClone((await app.invoke("list_presets")).find((p) => p.video.codec === "H264"));
    preset.video.speedPreset = "veryslow";
    await runJobs(2, "first");
    await app.kill();
    app = undefined;

    // The crash stopped two.
    app = await App.start(home.xdg);
    assert.match(await banner(), /2 jobs were interrupted by the last app shutdown\. Their output files \(if any\) were cleaned up\. You can requeue them here\./);
    await app.byRole("button", "Requeue 2");
    await app.screenshots("interrupted-banner");
    // Left as they are, and one more is stopped by the next crash.
    await runJobs(1, "second");
    await app.kill();
    app = undefined;

    // The last shutdown stopped one: the two from before are still failed, but not the last shutdown's.
    app = await App.start(home.xdg);
    assert.match(await banner(), /1 job was interrupted by the last app shutdown\. Its output file \(if any\) was cleaned up\. You can requeue it here\./);
    await app.byRole("button", "Requeue 1");
    assert.equal((await interrupted()).length, 3);
    await app.screenshots("interrupted-banner-one");
    // An orderly close while a job runs stops it too.
    await runJobs(1, "third");
    await app.stop();

    app = await App.start(home.xdg);
    assert.match(await banner(), /^1 job was interrupted by the last app shutdown\./);
    const last = (await interrupted()).find((j) => j.outputPath.endsWith("third 1.mp4"));
    assert.ok(last, "the job the close stopped is failed as interrupted");
    await app.click(await app.byRole("button", "Requeue 1"));
    await app.until("return document.querySelector('[data-testid=interrupted-banner]') === null");
    const now = await app.invoke("list_jobs");
    assert.ok(["queued", "running", "completed"].includes(now.find((j) => j.id === last.id).status));
    assert.equal((await interrupted()).length, 3, "only the last shutdown's job was requeued");
  });
});
