// The page's dialogs in a small window (1024×640): each fits it, its body scrolls when it must and its buttons stay
// in reach; the focus goes into a dialog as it opens (onto the main action of the conversion's confirmation) and
// back to what opened it as it closes; deleting an output file asks in the page's own dialog.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { App, makeClip, makeHome } from "./harness.mjs";
import { newestJobDone } from "./viewHelpers.mjs";

const home = makeHome("reelmint-e2e-dialogs-");
// A long name in a deep folder: the confirmation shows both, each on lines of its own.
const folder = join(home.home, ...Array.from({ length: 8 }, (_, i) => `project archive ${i + 1} — raw footage and exports`));
const filename = `${"interview with the harbour master about the winter storms ".repeat(2).trim()} (final cut, colour graded).mp4`;
let app;

const escape = () => app.press([], "\uE00C");
const enter = () => app.press([], "\uE007");

/** Brings the element into the middle of its scrolling pane (WebDriver scrolls the window, not the editor). */
async function tap(element) {
  await app.execute("arguments[0].scrollIntoView({ block: 'center', inline: 'nearest' });", element);
  await app.click(element);
}

/** Waits until the focus is on the element that `find` finds now (a finder body as for App.element). */
async function focusOn(find, what) {
  await app.waitFor(async () => {
    const element = await app.element(find);
    return app.execute("return document.activeElement === arguments[0];", element);
  }, `the focus on ${what}`);
}

/** Waits until the focus is inside the dialog with this test id. */
function focusInside(testId) {
  return app.until(`return document.activeElement?.closest('[data-testid="${testId}"]') != null;`);
}

/** Where the element lies in the window, and whether a click at its centre reaches it. */
function placeOf(element) {
  return app.execute(
    `const r = arguments[0].getBoundingClientRect();
     const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
     return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, reached: arguments[0].contains(hit),
              width: innerWidth, height: innerHeight };`,
    element,
  );
}

function assertInWindow(place, what) {
  assert.ok(place.top >= 0 && place.left >= 0, `${what} starts in the window: ${JSON.stringify(place)}`);
  assert.ok(place.bottom <= place.height && place.right <= place.width, `${what} ends in the window: ${JSON.stringify(place)}`);
}

describe("dialogs in a small window", () => {
  before(async () => {
    mkdirSync(folder, { recursive: true });
    makeClip(join(folder, filename), { seconds: 2 });
    app = await App.start(home.xdg);
    await app.session.setRect({ width: 1024, height: 640 });
    await app.until("return innerWidth <= 1024 && innerHeight <= 640;");
    await app.invoke("add_video", { path: join(folder, filename) });
    await app.reload();
    await tap(await app.element("return document.querySelector('[data-testid=video-list-item] button');"));
    await app.byTestId("editor");
  });
  after(async () => {
    await app?.stop();
    home.remove();
  });

  test("the confirmation fits, scrolls its summary, and opens on Start conversion", async () => {
    await tap(await app.byTestId("mode-manual"));
    const hw = await app.byTestId("video-hw");
    await app.execute("arguments[0].scrollIntoView({ block: 'center' });", hw);
    await app.pick(hw, 'return byTestId("video-hw-disabled");');
    await tap(await app.byTestId("skip-preview"));
    const convert = 'return byTestId("convert-now");';
    await tap(await app.element(convert));
    const dialog = await app.byTestId("confirm-conversion");
    await app.byText("Hardware acceleration is OFF — encoding will use CPU only.");
    assertInWindow(await placeOf(dialog), "the dialog");
    const start = await app.byTestId("confirm-start");
    const place = await placeOf(start);
    assertInWindow(place, "Start conversion");
    assert.ok(place.reached, "Start conversion can be clicked");
    const body = await app.byTestId("confirm-body");
    assert.ok(await app.execute("return arguments[0].scrollHeight > arguments[0].clientHeight;", body), "the summary scrolls");
    await focusOn(convert.replace("convert-now", "confirm-start"), "Start conversion");
    await app.screenshots("dialogs-confirm-1024x640");

    // Escape gives the focus back to Convert now; Enter there opens the dialog again, and Enter starts the conversion.
    await escape();
    await app.until("return document.querySelector('[data-testid=confirm-conversion]') === null");
    await focusOn(convert, "Convert now");
    // (there and back with the keyboard, as its user goes, so the focus is drawn in the pictures)
    await app.press([], "\uE004");
    await app.press(["Shift"], "\uE004");
    await focusOn(convert, "Convert now");
    await enter();
    await app.byTestId("confirm-conversion");
    await focusOn('return byTestId("confirm-start");', "Start conversion");
    await app.screenshots("dialogs-confirm-focus-1024x640");
    await enter();
    const job = await newestJobDone(app);
    assert.equal((await app.invoke("get_settings")).skipConvertConfirm, false, "Enter did not tick Don't ask again");
    assert.ok(existsSync(job.outputPath));
  });

  test("each dialog takes the focus as it opens and gives it back to what opened it", async () => {
    const button = (name) => `return byRole("button", ${JSON.stringify(name)});`;
    const tools = (item) => async (opener) => {
      await tap(opener);
      await tap(await app.byTestId(item));
    };
    await tap(await app.byTestId("mode-manual"));
    // A user preset on screen, for the delete button.
    await tap(await app.byTestId("preset-save"));
    await app.type(await app.byTestId("preset-name"), "Small and quick");
    await enter();
    await app.until("return document.querySelector('[data-testid=save-preset-dialog]') === null");
    const presets = await app.byTestId("preset-select");
    await app.execute("arguments[0].scrollIntoView({ block: 'center' });", presets);
    await app.pick(presets, 'return byText("Small and quick (saved)");');

    const cases = [
      ["the history", button("Job history"), "history-dialog"],
      ["About", button("About"), "about-dialog"],
      ["the settings", button("Settings"), "settings-dialog", 'return byTestId("settings-browse-output");'],
      ["Extract audio", button("Tools"), "extract-audio-dialog", null, tools("tools-audio")],
      ["Make GIF", button("Tools"), "make-gif-dialog", null, tools("tools-gif")],
      ["Change speed", button("Tools"), "change-speed-dialog", null, tools("tools-speed")],
      ["Save preset", 'return byTestId("preset-save");', "save-preset-dialog", 'return byTestId("preset-name");'],
      ["Delete preset", 'return byTestId("preset-delete");', "preset-delete-dialog", button("Cancel")],
    ];
    for (const [what, opener, dialog, first = null, open = tap] of cases) {
      await open(await app.element(opener));
      await app.byTestId(dialog);
      await focusInside(dialog);
      if (first !== null) await focusOn(first, `the first control of ${what}`);
      await escape();
      await app.until(`return document.querySelector('[data-testid="${dialog}"]') === null;`);
      await focusOn(opener, `what opened ${what}`);
    }

    // Within a dialog: the licences' notice gives the focus back to its button in About, About to its header button.
    await tap(await app.element(button("About")));
    await tap(await app.byTestId("about-licences"));
    await focusInside("notice-dialog");
    await escape();
    await focusOn('return byTestId("about-licences");', "Third-party licences");
    await escape();
    await focusOn(button("About"), "the About button");
  });

  test("Settings takes the focus when opened with its shortcut, and gives it back on closing", async () => {
    await tap(await app.element('return byTestId("mode-send-to");'));
    await app.press([], "\uE004"); // Tab, to the Manual tab
    await focusOn('return byTestId("mode-manual");', "the Manual tab");
    await app.press(["Control"], ",");
    await app.byTestId("settings-dialog");
    await focusOn('return byTestId("settings-browse-output");', "Browse");
    await app.screenshots("dialogs-settings-focus-1024x640");
    await escape();
    await focusOn('return byTestId("mode-manual");', "the Manual tab");
    await app.screenshots("dialogs-focus-returned-1024x640");
  });

  test("deleting an output file asks in the page's own dialog, focus on Cancel, and deletes only when confirmed", async () => {
    const [job] = await app.invoke("list_jobs");
    await tap(await app.element('return byRole("button", "Job history");'));
    const menu = 'return byTestId("output-actions");';
    for (const answer of ["Cancel", "Delete"]) {
      await app.pick(await app.element(menu), 'return byTestId("output-delete");', "[role=menu]");
      assert.equal(await app.alertOpen(), false, "no native confirmation");
      const question = await app.byTestId("delete-output-dialog");
      assert.equal(await app.attribute(question, "role"), "alertdialog");
      assert.ok((await app.text(question)).includes(`Delete ${job.outputPath.split("/").pop()}?`), "the question names the file");
      await focusOn('return byTestId("confirm-dialog-cancel");', "Cancel");
      assertInWindow(await placeOf(question), "the question");
      if (answer === "Cancel") await app.screenshots("dialogs-delete-output-1024x640");
      await tap(await app.byTestId(answer === "Cancel" ? "confirm-dialog-cancel" : "confirm-dialog-confirm"));
      await app.until("return document.querySelector('[data-testid=delete-output-dialog]') === null;");
      await focusOn(menu, "Output actions");
      if (answer === "Cancel") assert.ok(existsSync(job.outputPath), "cancelled: the file stays");
    }
    await app.waitFor(() => !existsSync(job.outputPath), "the output file to go");
    await escape();
  });
});
