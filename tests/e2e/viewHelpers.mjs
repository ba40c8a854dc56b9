// Helpers of the library, history, settings and update window tests: Radix select options, the library's cards,
// the notices shown, the page's duration text written the way the page writes it, and the newest job's end.

import assert from "node:assert/strict";
import { PATIENCE_MS, waitFor } from "./harness.mjs";


/**
 * Picks `option` in the Radix select whose trigger has test id `testId`, and waits for the field to show it (a
 * setting shows once the back end has stored it, which takes its time on a loaded machine).
 */
export async function pickOption(app, testId, option) {
  await app.pick(await app.byTestId(testId), `return byRole("option", ${JSON.stringify(option)});`);
  await app.settles(
    () => app.execute(`return document.querySelector('[data-testid="${testId}"]').innerText.trim();`),
    option,
    `${testId} shows the option picked`,
  );
}

/** The file names of the library cards shown, in grid order. */
export function cards(app) {
  return app.execute(
    "return [...document.querySelectorAll('[data-testid^=library-card-]')].map((c) => c.dataset.testid.slice('library-card-'.length));",
  );
}

/** The titles of the notices shown. */
export function toasts(app) {
  return app.execute("return [...document.querySelectorAll('[data-testid=toast]')].map((t) => t.innerText);");
}

/** The page's duration text: 0s, 59s, 1m, 1m 1s, 1h 2m. */
export function formatDuration(seconds) {
  if (!Number.isFinite(seconds) || seconds < 0) return "0s";
  const t = Math.round(seconds);
  if (t < 60) return `${t}s`;
  if (t < 3600) return t % 60 === 0 ? `${Math.floor(t / 60)}m` : `${Math.floor(t / 60)}m ${t % 60}s`;
  const m = Math.floor((t % 3600) / 60);
  return m === 0 ? `${Math.floor(t / 3600)}h` : `${Math.floor(t / 3600)}h ${m}m`;
}

/**
 * The contrast ratio between what an element draws (its text colour, or with `fill` its background) and the
 * first opaque background behind it, as the page shows it now.
 */
export function contrastOnScreen(app, element, { fill = false } = {}) {
  return app.execute(
    `const [el, fill] = arguments;
     const rgba = (text) => (text.match(/[\\d.]+/g) ?? []).map(Number);
     const behind = (node) => {
       for (let n = node; n; n = n.parentElement) {
         const c = rgba(getComputedStyle(n).backgroundColor);
         if (c.length === 3 || (c.length === 4 && c[3] === 1)) return c.slice(0, 3);
       }
       return [255, 255, 255];
     };
     const drawn = rgba(fill ? getComputedStyle(el).backgroundColor : getComputedStyle(el).color).slice(0, 3);
     const back = behind(fill ? el.parentElement : el);
     const lum = ([r, g, b]) => [r, g, b].map((c) => { const s = c / 255; return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; })
       .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
     const [hi, lo] = [lum(drawn), lum(back)].sort((a, b) => b - a);
     return (hi + 0.05) / (lo + 0.05);`,
    element,
    fill,
  );
}

/** Turns the mouse wheel over the element by `deltaY` pixels (down when positive), as a user scrolls a list. */
export async function wheel(app, element, deltaY) {
  await app.session.request("POST", "/actions", {
    actions: [{ type: "wheel", id: "wheel", actions: [{ type: "scroll", origin: element, x: 0, y: 0, deltaX: 0, deltaY }] }],
  });
  await app.session.request("DELETE", "/actions").catch(() => {});
}

/** Waits until the newest job has converted and gives it back; a failed job fails the test with its error. */
export function newestJobDone(app) {
  return waitFor(
    async () => {
      const j = (await app.invoke("list_jobs"))[0];
      assert.notEqual(j?.status, "failed", j?.error ?? "");
      return j?.status === "completed" && j;
    },
    "the conversion",
    5 * PATIENCE_MS,
  );
}
