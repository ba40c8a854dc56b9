// The application frame in the real window: the header, workspace switch, status bar, dialogs opened by the header
// and the Ctrl shortcuts (not while typing), and the colour scheme following the setting and the desktop.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { App, makeClip, makeHome, sleep } from "./harness.mjs";

const isDark = "return document.documentElement.classList.contains('dark');";
// The open dialogs, named by their titles.
const openDialogs = "return [...document.querySelectorAll('[role=dialog]')].map((d) => d.querySelector('h2').textContent);";

describe("the frame in a light desktop", () => {
  const home = makeHome();
  let app;

  before(async () => {
    app = await App.start(home.xdg);
  });
  after(async () => {
    await app?.stop();
    home.remove();
  });

  test("shows the header, the queue workspace and the status bar", async () => {
    await app.byRole("heading", "Reelmint");
    assert.equal(await app.attribute(await app.byTestId("workspace-queue"), "aria-selected"), "true");
    await app.byText("No videos yet.");
    const items = await app.execute("return [...document.querySelectorAll('[data-testid=status-item]')].map((e) => e.innerText.trim());");
    assert.deepEqual(items, ["0 queued", "0 running", "0 done"]);
    await app.byText("offline · local-only");
    const tips = await app.execute(
      "return ['Job history', 'About', 'Settings'].map((n) => document.querySelector('[aria-label=\"' + n + '\"]').title);",
    );
    assert.deepEqual(tips, ["Job history (Ctrl+Y)", "About Reelmint (Ctrl+/)", "Settings (Ctrl+,)"]);
  });

  test("the workspace switch shows the library and stores the choice", async () => {
    await app.click(await app.byTestId("workspace-library"));
    await app.byTestId("library-pick-folder");
    await app.until("return document.querySelector('[data-testid=queue-sidebar]') === null");
    await app.settles(async () => (await app.invoke("get_settings")).uiMode, "library");
    await app.click(await app.byTestId("workspace-queue"));
    await app.byTestId("queue-sidebar");
    await app.settles(async () => (await app.invoke("get_settings")).uiMode, "queue");
  });

  test("each shortcut opens its dialog once; Escape closes it", async () => {
    for (const [key, title] of [
      [",", "Settings"],
      ["y", "Job history"],
      ["Y", "Job history"],
      ["/", "Reelmint"],
    ]) {
      await app.press(["Control"], key);
      await app.until(`return document.querySelector('[role=dialog] h2')?.textContent === ${JSON.stringify(title)};`);
      await app.press(["Control"], key); // a second press leaves one dialog open
      assert.deepEqual(await app.execute(openDialogs), [title]);
      await app.press([], "\uE00C");
      await app.until("return document.querySelector('[role=dialog]') === null");
    }
    // the header buttons open the same dialogs
    await app.click(await app.byRole("button", "Settings"));
    await app.byTestId("check-update");
    await app.press([], "\uE00C");
    await app.until("return document.querySelector('[role=dialog]') === null");
  });

  test("Ctrl+N opens the file dialog in the queue workspace and nothing in the library", async () => {
    const dialogShown = () => {
      try {
        return execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Open$"], { encoding: "utf8" }).trim().split("\n")[0];
      } catch {
        return null; // xdotool fails when no window matches
      }
    };
    await app.press(["Control"], "n");
    const dialog = await app.waitFor(dialogShown, "the Browse dialog").catch(() => null);
    assert.ok(dialog, "the Browse dialog opened");
    execFileSync("xdotool", ["windowfocus", "--sync", dialog]);
    execFileSync("xdotool", ["key", "Escape"]);
    await app.waitFor(() => dialogShown() === null, "the dialog to close").catch(() => {});
    assert.equal(dialogShown(), null);

    await app.click(await app.byTestId("workspace-library"));
    await app.byTestId("library-empty");
    await app.press(["Control"], "n");
    await app.press(["Control"], "O");
    await sleep(1500);
    assert.equal(dialogShown(), null, "no dialog in the library workspace");
    await app.click(await app.byTestId("workspace-queue"));
    await app.byTestId("queue-sidebar");
  });

  test("shortcuts do nothing while typing in a field, and the key reaches the field", async () => {
    await app.execute(`
      const field = document.createElement("input");
      field.id = "typing-probe";
      field.style.cssText = "position:fixed;left:400px;top:300px;z-index:1000;width:200px";
      document.body.appendChild(field);`);
    const field = await app.element("return document.getElementById('typing-probe');");
    await app.click(field);
    await app.press(["Control"], ",");
    await app.press(["Control"], "y");
    await app.type(field, "a,b");
    await sleep(300);
    assert.deepEqual(await app.execute(openDialogs), []);
    assert.equal(await app.execute("return document.getElementById('typing-probe').value;"), "a,b");
    await app.execute("document.getElementById('typing-probe').remove();");
  });

  test("a control drawn anew after it was found is read and clicked where it now stands; one gone for good stays stale", async () => {
    await app.execute(`
      const button = document.createElement("button");
      button.dataset.testid = "redrawn-probe";
      button.textContent = "first";
      button.style.cssText = "position:fixed;left:400px;top:300px;z-index:1000";
      document.body.appendChild(button);`);
    const found = await app.byTestId("redrawn-probe");
    // a new node in its place, as React draws one when the branch that draws a control changes
    await app.execute(`const old = document.querySelector('[data-testid=redrawn-probe]');
      const fresh = old.cloneNode();
      fresh.textContent = "second";
      fresh.addEventListener("click", () => { window.__redrawnClicks = (window.__redrawnClicks ?? 0) + 1; });
      old.replaceWith(fresh);`);
    assert.equal(await app.text(found), "second");
    assert.equal(await app.attribute(found, "data-testid"), "redrawn-probe");
    await app.click(found);
    assert.equal(await app.execute("return window.__redrawnClicks;"), 1);
    await app.execute("document.querySelector('[data-testid=redrawn-probe]').remove();");
    await assert.rejects(app.click(found), /stale element/);
  });

  test("a notice without a duration leaves after 8 s; one with a null duration stays until dismissed", async () => {
    const started = Date.now();
    await app.execute(`const { toasts } = window.__reelmintStores;
      toasts.getState().push({ variant: "info", title: "Default notice" });
      toasts.getState().push({ variant: "success", title: "Sticky notice", durationMs: null });`);
    await app.byText("Default notice");
    await app.until("return ![...document.querySelectorAll('[data-testid=toast]')].some((t) => t.innerText.includes('Default notice'));");
    assert.ok(Date.now() - started >= 7900, `left after ${Date.now() - started} ms`);
    await app.byText("Sticky notice");
    await app.click(await app.byRole("button", "Dismiss"));
    await app.until("return document.querySelector('[data-testid=toast]') === null;");
  });

  test("the theme follows the setting: the toggle goes system → dark → light", async () => {
    assert.equal(await app.execute(isDark), false, "a light desktop with the system theme");
    const toggle = await app.byRole("button", "Toggle theme");
    await app.click(toggle);
    await app.until(isDark);
    await app.settles(async () => (await app.invoke("get_settings")).theme, "dark");
    await app.click(toggle);
    await app.until("return !document.documentElement.classList.contains('dark');");
    await app.settles(async () => (await app.invoke("get_settings")).theme, "light");
  });
});

describe("the frame in a dark desktop", () => {
  const home = makeHome();
  let app;

  before(async () => {
    app = await App.start(home.xdg, { GTK_THEME: "Adwaita:dark" });
  });
  after(async () => {
    await app?.stop();
    home.remove();
  });

  test("the system theme is dark; light overrides it; the toggle from system stores dark", async () => {
    await app.until(isDark);
    const toggle = await app.byRole("button", "Toggle theme");
    await app.click(toggle); // system → dark even though the desktop is already dark
    await app.settles(async () => (await app.invoke("get_settings")).theme, "dark");
    await app.click(toggle);
    await app.until("return !document.documentElement.classList.contains('dark');");
    await app.screenshots("frame-empty");
  });

  test("a restart keeps the stored theme and workspace", async () => {
    await app.click(await app.byTestId("workspace-library"));
    await app.waitFor(async () => (await app.invoke("get_settings")).uiMode === "library", "the workspace to be stored");
    await app.stop();
    app = await App.start(home.xdg, { GTK_THEME: "Adwaita:dark" });
    await app.byTestId("library-pick-folder");
    await app.settles(() => app.execute(isDark), false, "the stored light theme wins over the dark desktop");
  });
});

describe("job states, dialogs and names", () => {
  const home = makeHome();
  let app;

  before(async () => {
    const clips = join(home.home, "clips");
    mkdirSync(clips, { recursive: true });
    const long = makeClip(join(clips, "long take.mp4"), { seconds: 60, size: "1280x720" });
    const gone = makeClip(join(clips, "gone.mp4"), { seconds: 2 });
    app = await App.start(home.xdg);
    const video = await app.invoke("add_video", { path: long });
    const missing = await app.invoke("add_video", { path: gone });
    rmSync(gone); // its conversion fails: the source is no longer there
    const preset = structuredClone((await app.invoke("list_presets")).find((p) => p.video.codec === "H264"));
    preset.video.speedPreset = "veryslow";
    // the failing one first: one job runs at a time, and it is over in a moment
    await app.convert(missing.id, preset, join(home.home, "out", "gone.mp4"));
    await app.convert(video.id, preset, join(home.home, "out", "long.mp4"));
    await app.refreshStores();
  });
  after(async () => {
    await app?.stop();
    home.remove();
  });

  test("running and failed differ by their marks as well as their colour, and running stays calm", async () => {
    // The failing job is itself running for a moment before the other one starts: both states must be on screen
    // at once, and the bar must count them, before anything is read.
    await app.until(`const chip = (status) => document.querySelector('[data-testid=job-status-chip][data-status=' + status + ']');
      return chip("running") !== null && chip("failed") !== null;`);
    await app.settles(
      () => app.execute("return [...document.querySelectorAll('[data-testid=status-item]')].map((e) => e.innerText.trim());"),
      ["0 queued", "1 running", "0 done", "1 failed"],
    );
    const mark = (status) =>
      app.execute(`return document.querySelector('[data-testid=job-status-chip][data-status=${status}] svg')?.getAttribute('class') ?? '';`);
    assert.match(await mark("running"), /lucide-play/);
    assert.match(await mark("failed"), /lucide-x/);
    const item = (kind) => `document.querySelector('[data-testid=status-item][data-kind=${kind}]')`;
    // the failed item is a cross, the running one a dot that breathes slowly: nothing in the bar pings
    assert.equal(await app.execute(`return ${item("failed")}.querySelector('svg') !== null;`), true);
    assert.equal(await app.execute(`return ${item("running")}.querySelector('svg') === null;`), true);
    assert.equal(await app.execute(`return getComputedStyle(${item("running")}.querySelector('span')).animationName;`), "pulse");
    assert.equal(await app.execute("return document.querySelector('footer .animate-ping');"), null);
    await app.screenshots("job-states");
  });

  test("one modal at a time: a shortcut opens nothing over an open dialog", async () => {
    await app.press(["Control"], "y");
    await app.until(`return document.querySelector('[role=dialog] h2')?.textContent === "Job history";`);
    for (const key of [",", "/", "Y"]) {
      await app.press(["Control"], key);
      assert.deepEqual(await app.execute(openDialogs), ["Job history"], `Ctrl+${key} over the history`);
      // nor does the web view act on it: Ctrl+/ would select the whole page behind the dialog
      await app.afterEvents();
      assert.equal(await app.execute("return getSelection().toString();"), "", `Ctrl+${key} selects nothing`);
    }
    await app.press([], "\uE00C");
    await app.until("return document.querySelector('[role=dialog]') === null");
    await app.press(["Control"], ",");
    await app.until(`return document.querySelector('[role=dialog] h2')?.textContent === "Settings";`);
    await app.press(["Control"], "y");
    assert.deepEqual(await app.execute(openDialogs), ["Settings"]);
    await app.press([], "\uE00C");
    await app.until("return document.querySelector('[role=dialog]') === null");
  });

  test("every control has a name of its own", async () => {
    const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
    // The names the web view itself gives the controls on screen (what an assistive tool reads out).
    const labels = async () => {
      const controls = await app.execute(`
        const visible = (el) => { const r = el.getBoundingClientRect(); return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== "hidden"; };
        const inert = (el) => el.closest('[aria-hidden=true]') !== null;
        return [...document.querySelectorAll('button, input, select, textarea, [role=slider], [role=combobox], [role=checkbox], [role=radio], [role=tab], a[href]')]
          .filter((el) => visible(el) && !inert(el));`);
      const out = [];
      for (const el of controls) out.push((await app.session.request("GET", `/element/${el[ELEMENT]}/computedlabel`)).trim());
      return out;
    };
    const names = async (where) => {
      // A control can leave while its name is asked for (the failure's notice runs out): the screen is read again.
      const out = await app.waitFor(
        () =>
          labels().catch((e) => {
            if (!/stale element/.test(String(e?.message ?? e))) throw e;
            return null;
          }),
        `the names of the controls in ${where}`,
      );
      const unnamed = out.filter((n) => n === "").length;
      const repeated = [...new Set(out.filter((n, i) => n !== "" && out.indexOf(n) !== i))];
      assert.equal(unnamed, 0, `${where}: a control without a name among ${JSON.stringify(out)}`);
      assert.deepEqual(repeated, [], `${where}: names used twice`);
      return out;
    };
    await app.click(await app.element("return document.querySelector('[data-testid=video-list-item] button');"));
    await app.byTestId("sendto-panel");
    const sendTo = await names("send-to");
    for (const expected of ["Trim start", "Trim end", "Remove long take.mp4 from queue", "Remove gone.mp4 from queue"])
      assert.ok(sendTo.includes(expected), expected);
    await app.click(await app.byTestId("mode-manual"));
    await app.byTestId("preset-bar");
    const manual = await names("manual");
    for (const expected of ["Video codec", "Audio codec", "CRF"]) assert.ok(manual.includes(expected), expected);

    await app.click(await app.byRole("button", "Tools"));
    await app.click(await app.byTestId("tools-speed"));
    await app.until("return document.querySelector('[role=dialog]') !== null");
    assert.ok((await names("the speed dialog")).includes("Custom speed"));
    await app.press([], "\uE00C");
    await app.until("return document.querySelector('[role=dialog]') === null");
  });
});
