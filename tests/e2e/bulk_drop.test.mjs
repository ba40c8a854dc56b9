// Three hundred files dropped on the window at once, from another program: every one is added with its
// thumbnail, the probes and thumbnails never run more ffprobe and ffmpeg children at once than the program has
// media workers (about one per core), and the window answers a click while they run. The tools run behind
// counting wrappers first on the program's search path, which note how many of them run together.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { cpus } from "node:os";
import { join } from "node:path";
import { App, DRAG_SOURCE, dropFromDragSource, makeClip, makeHome } from "./harness.mjs";

const FILES = 300;

// A wrapper of `tool` that counts its media runs under a lock (how many run now, the most that ran together) and
// passes every other run (the start's version line, encoder detection) straight through.
function countingWrapper(dir, counts, tool, counted) {
  const real = execFileSync("sh", ["-c", `command -v ${tool}`], { encoding: "utf8" }).trim();
  const path = join(dir, tool);
  writeFileSync(path, `#!/bin/sh
case " $* " in ${counted}) ;; *) exec '${real}' "$@" ;; esac
exec 9>>'${counts}/lock'
flock 9
n=$(( $(cat '${counts}/running' 2>/dev/null || echo 0) + 1 ))
echo $n > '${counts}/running'
[ $n -gt $(cat '${counts}/most' 2>/dev/null || echo 0) ] && echo $n > '${counts}/most'
echo ${tool} >> '${counts}/runs'
flock -u 9
'${real}' "$@"
status=$?
flock 9
echo $(( $(cat '${counts}/running') - 1 )) > '${counts}/running'
flock -u 9
exit $status
`);
  chmodSync(path, 0o755);
}

describe("three hundred files dropped at once", { skip: !DRAG_SOURCE }, () => {
  const home = makeHome("reelmint-e2e-bulk-");
  const drop = join(home.home, "drop");
  const bin = join(home.home, "bin");
  const counts = join(home.home, "counts");
  const paths = [];
  let app;

  before(async () => {
    for (const dir of [drop, bin, counts]) mkdirSync(dir, { recursive: true });
    const seed = makeClip(join(home.home, "seed.mp4"), { seconds: 2, size: "160x120" });
    for (let i = 0; i < FILES; i++) {
      const path = join(drop, `clip ${String(i).padStart(3, "0")}.mp4`);
      copyFileSync(seed, path);
      paths.push(path);
    }
    countingWrapper(bin, counts, "ffprobe", "*/drop/*");
    countingWrapper(bin, counts, "ffmpeg", `*/thumbnails/thumb-*`);
    app = await App.start(home.xdg, { PATH: `${bin}:${process.env.PATH}` });
  });
  after(async () => {
    await app?.stop();
    home.remove();
  });

  // Opens Settings with a click and closes it again; how long the dialog took to show.
  async function openSettings() {
    const settings = await app.byRole("button", "Settings");
    const clicked = Date.now();
    await app.click(settings);
    await app.byTestId("settings-dialog");
    const latency = Date.now() - clicked;
    await app.press([], "\uE00C"); // Escape
    await app.until("return document.querySelector('[role=dialog]') === null");
    return latency;
  }

  test("all are added with thumbnails, never more tools at once than workers, and the window answers meanwhile", async () => {
    const idle = await openSettings();
    await dropFromDragSource(app.session, paths, {
      step: [60, 80],
      whileOver: () => app.until("return document.querySelector('[data-testid=drop-zone]').dataset.dragging === 'true';"),
      afterDrop: () => app.until("return document.querySelector('[data-testid=drop-zone]').dataset.dragging === 'false';"),
    });
    // While the files are being added, Settings opens at a click, and closes again.
    const busy = await openSettings();
    const probes = existsSync(join(counts, "runs")) ? readFileSync(join(counts, "runs"), "utf8").split("\n").filter((l) => l === "ffprobe").length : 0;
    console.log(`# Settings opened ${idle} ms after the click before the drop, ${busy} ms while adding (${probes} of ${FILES} probed)`);
    // The files are probed side by side but stored in drop order; on a busy machine that takes a while.
    await app.until(`return document.querySelector('[data-testid=video-count]')?.innerText === '${FILES} videos'`, 3000000);
    const videos = await (async () => {
      for (;;) {
        const listed = await app.invoke("list_videos");
        if (listed.every((v) => v.thumbnailPath !== null)) return listed;
        await new Promise((r) => setTimeout(r, 500));
      }
    })();
    assert.equal(videos.length, FILES);
    assert.deepEqual(videos.map((v) => v.sourcePath), paths, "added in drop order");

    const runs = readFileSync(join(counts, "runs"), "utf8").trim().split("\n");
    assert.equal(runs.filter((r) => r === "ffprobe").length, FILES, "one probe per file");
    assert.equal(runs.filter((r) => r === "ffmpeg").length, FILES, "one thumbnail per file");
    const most = Number(readFileSync(join(counts, "most"), "utf8"));
    const workers = Math.max(2, cpus().length);
    assert.ok(most <= workers, `at most ${workers} tools at once, ran ${most}`);
    console.log(`# ${FILES} files: at most ${most} tools at once (${workers} workers)`);
  });
});
