// Jobs cut off by a killed program: after the restart the banner counts them and "Requeue 2" puts both back in the
// queue, after which it goes away by itself.

import { after, describe, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { App, makeClip, makeHome, sleep } from "./harness.mjs";

describe("jobs interrupted by a killed program", () => {
  const home = makeHome();
  let app;

  after(async () => {
    await app?.stop();
    home.remove();
  });

  test("show the banner after a restart and are requeued from it", async () => {
    // Two jobs at once: the queue reads its limit when the program starts.
    app = await App.start(home.xdg);
    const settings = await app.invoke("get_settings");
    await app.invoke("update_settings", { settings: { ...settings, parallelJobs: 2 } });
    await app.stop();

    app = await App.start(home.xdg);
    const source = makeClip(join(home.home, "long take.mp4"), { seconds: 60, size: "1280x720" });
    const video = await app.invoke("add_video", { path: source });
    const preset = structuredClone((await app.invoke("list_presets")).find((p) => p.video.codec === "H264"));
    preset.video.speedPreset = "veryslow";
    for (const n of [1, 2]) {
      const job = await app.convert(video.id, preset, join(home.home, "out", `take ${n}.mp4`));
    }
    for (let i = 0; i < 300; i++) {
      const jobs = await app.invoke("list_jobs");
      if (jobs.filter((j) => j.status === "running").length === 2) break;
      await sleep(100);
    }
    assert.equal((await app.invoke("list_jobs")).filter((j) => j.status === "running").length, 2);
    await app.kill();
    app = undefined;

    app = await App.start(home.xdg);
    const banner = await app.byTestId("interrupted-banner");
    assert.match(await app.text(banner), /2 jobs were interrupted by the last app shutdown\./);
    assert.match(await app.text(banner), /You can requeue them here\./);
    await app.screenshots("interrupted-banner");
    await app.click(await app.byRole("button", "Requeue 2"));
    await app.until("return document.querySelector('[data-testid=interrupted-banner]') === null", 20000);
    const statuses = (await app.invoke("list_jobs")).map((j) => j.status);
    assert.equal(statuses.length, 2);
    for (const status of statuses) assert.ok(["queued", "running", "completed"].includes(status), status);
  });
});
