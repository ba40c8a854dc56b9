// The settings and About dialogs in the real window: every control saves at once and survives a restart of the
// program; clearing the output folder stores null; "Software only" disables the forced backend but keeps it.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { App, makeHome } from "./harness.mjs";
import { pickOption } from "./viewHelpers.mjs";

const home = makeHome("reelmint-e2e-settings-");
const outFolder = join(home.home, "Exports: final-cut");

/** Waits until the stored settings pass `check`: each control saves in turn, and the back end answers in its time. */
async function settled(app, check) {
  let last;
  await app
    .waitFor(async () => check((last = await app.invoke("get_settings"))), "the settings")
    .catch(() => {
      assert.fail(`settings never became as expected: ${JSON.stringify(last)}`);
    });
}

const shown = async (app, testId) => (await app.text(await app.byTestId(testId))).trim();
const folderShown = (app) => app.execute("return document.querySelector('[data-testid=settings-output-folder]').value;");
const isDark = (app) => app.execute("return document.documentElement.classList.contains('dark');");
const forcedBackendDisabled = (app) => app.execute("return document.querySelector('[data-testid=forced-hw-backend]').disabled;");

async function openSettings(app) {
  await app.press(["Control"], ",");
  await app.byTestId("settings-dialog");
}

describe("settings", () => {
  let app;
  before(async () => {
    mkdirSync(outFolder, { recursive: true });
    app = await App.start(home.xdg);
  });
  after(async () => {
    await app?.stop();
    home.remove();
  });

  test("the dialog shows the defaults and the detected encoders", async () => {
    await openSettings(app);
    assert.equal(await app.attribute(await app.byTestId("settings-output-folder"), "placeholder"), "next to source video (default)");
    assert.equal(await shown(app, "settings-parallel-jobs"), "1");
    assert.equal(await shown(app, "forced-hw-backend"), "None (let the system choose)");
    const list = await shown(app, "settings-hw-list");
    const detected = await app.invoke("detect_hw_accel_cmd");
    if (detected.length === 0) assert.equal(list, "No hardware encoders detected.");
    else assert.equal(list.split("\n").length, detected.length);
    await app.click(await app.byTestId("settings-redetect"));
    await app.until("return !document.querySelector('[data-testid=settings-redetect]').disabled");
    await app.screenshots("settings");
  });

  test("every control saves at once, and all of it survives a restart", async () => {
    // The system folder dialog cannot be driven reliably under Xvfb, so the folder is stored the way "Browse…"
    // stores it (the settings command); the field must follow the stored value at once.
    const current = await app.invoke("get_settings");
    // A count above four, which the queue runs as well, shows as stored; so does the highest the queue runs.
    await app.invoke("update_settings", { settings: { ...current, defaultOutputFolder: outFolder, parallelJobs: 6 } });
    await app.press([], "\uE00C");
    await app.stop();
    app = await App.start(home.xdg);
    await openSettings(app);
    await app.settles(() => folderShown(app), outFolder);
    assert.equal(await shown(app, "settings-parallel-jobs"), "6");

    await pickOption(app, "settings-parallel-jobs", "8");
    await pickOption(app, "forced-hw-backend", "NVENC (NVIDIA)");
    await pickOption(app, "settings-hw-accel", "Software only");
    await pickOption(app, "settings-theme", "Dark");
    await app.until("return document.documentElement.classList.contains('dark');");
    await app.click(await app.byTestId("settings-skip-convert-confirm"));
    await settled(app, (s) => s.skipConvertConfirm === true);
    const saved = await app.invoke("get_settings");
    assert.deepEqual(
      { ...saved, libraryFolders: undefined, uiMode: undefined },
      {
        defaultOutputFolder: outFolder,
        parallelJobs: 8,
        theme: "dark",
        hwAccelOverride: "softwareOnly",
        keepPreviewFiles: false,
        verboseFfmpegLog: false,
        forcedHwBackend: "nvenc",
        skipConvertConfirm: true,
        libraryFolders: undefined,
        uiMode: undefined,
      },
    );
    // software only greys out the forced backend and keeps its value
    await app.settles(() => forcedBackendDisabled(app), true);

    await app.stop();
    app = await App.start(home.xdg);
    await app.settles(() => isDark(app), true);
    await openSettings(app);
    await app.settles(() => folderShown(app), outFolder);
    assert.equal(await shown(app, "settings-parallel-jobs"), "8");
    assert.equal(await shown(app, "settings-hw-accel"), "Software only");
    assert.equal(await shown(app, "forced-hw-backend"), "NVENC (NVIDIA)");
    assert.equal(await shown(app, "settings-theme"), "Dark");
    assert.equal(await app.attribute(await app.byTestId("settings-skip-convert-confirm"), "aria-checked"), "true");
    await app.screenshots("settings-changed");
  });

  test("Clear stores no folder, and back to Auto-detect enables the forced backend again", async () => {
    await app.click(await app.byTestId("settings-clear-output"));
    await settled(app, (s) => s.defaultOutputFolder === null);
    await app.until("return document.querySelector('[data-testid=settings-clear-output]') === null");
    await pickOption(app, "settings-hw-accel", "Auto-detect");
    await app.settles(() => forcedBackendDisabled(app), false);
    await pickOption(app, "forced-hw-backend", "None (let the system choose)");
    await settled(app, (s) => s.forcedHwBackend === null && s.hwAccelOverride === "auto");
    await app.stop();
    app = await App.start(home.xdg);
    await openSettings(app);
    await app.settles(() => folderShown(app), "");
    assert.equal(await shown(app, "forced-hw-backend"), "None (let the system choose)");
    await app.press([], "\uE00C");
  });

  test("About names the program and its version, and shows the licences of what it is built from", async () => {
    await app.press(["Control"], "/");
    const dialog = await app.byTestId("about-dialog");
    const text = await app.text(dialog);
    assert.match(text, /Reelmint/);
    assert.match(text, /v0\.1\.1 · Tessel Dev/);
    assert.match(text, /A fully-offline desktop video converter\./);
    // ffmpeg and ffprobe are the system's own, found on the search path; the program bundles neither
    assert.match(text, /search path/);
    assert.doesNotMatch(text, /sidecar|Bundles/);
    assert.match(text, /third-party notice that ships with the program/);
    await app.screenshots("about");

    // The notice the build wrote, as the program carries it: the page's packages and the linked libraries.
    await app.click(await app.byRole("button", "Third-party licences"));
    const notice = await app.byTestId("notice-text");
    const noticeText = await app.text(notice);
    assert.match(noticeText, /^Reelmint: third-party notices/);
    assert.match(noticeText, /\nreact 18\.3\.1\n {2}Licence: MIT\n/);
    assert.match(noticeText, /\nSQLite [\d.]+\n {2}Licence: blessing\n/);
    assert.match(noticeText, /\nWebKitGTK [\d.]+\n {2}Licence: LGPL-2\.1-or-later AND BSD-2-Clause\n/);
    assert.match(noticeText, /Permission is hereby granted, free of charge/);
    await app.screenshots("about-licences");
    // Escape closes the notice only; About is still there under it.
    await app.press([], "\uE00C");
    await app.until("return document.querySelector('[data-testid=notice-dialog]') === null");
    await app.byTestId("about-dialog");
    await app.click(await app.byText("Close"));
    await app.until("return document.querySelector('[data-testid=about-dialog]') === null");
  });
});
