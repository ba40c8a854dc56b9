// Checks that the build produced what the shell embeds: the start page, one
// stylesheet and hashed script modules, the inline theme script unchanged,
// nothing from the network. The start page loads one module; every other one is
// fetched on demand. Prints the security-policy hash of every inline script and
// the size of what the first screen loads, which must stay within its budget.
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";

// What the start page fetches before it can paint, gzip-compressed.
const FIRST_LOAD_BUDGET_KB = 100;

const dist = new URL("../dist/", import.meta.url).pathname;
const problems = [];
const fail = (message) => problems.push(message);

function listFiles(dir, prefix = "") {
  return readdirSync(dir).flatMap((name) => {
    const full = join(dir, name);
    return statSync(full).isDirectory() ? listFiles(full, `${prefix}${name}/`) : [`${prefix}${name}`];
  });
}

const files = listFiles(dist).sort();
const scripts = files.filter((f) => /^assets\/index-[\w-]+\.js$/.test(f));
const styles = files.filter((f) => /^assets\/index-[\w-]+\.css$/.test(f));
if (!files.includes("index.html") || scripts.length === 0 || styles.length !== 1 || files.length !== 2 + scripts.length) {
  fail(`expected index.html, assets/index-<hash>.js modules and one assets/index-<hash>.css, got: ${files.join(", ")}`);
}

const html = readFileSync(join(dist, "index.html"), "utf8");
const source = readFileSync(new URL("../index.html", import.meta.url), "utf8");
// Any script element without a src attribute is inline, whatever its type.
const inlineScripts = (text) => [...text.matchAll(/<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)<\/script>/gi)].map((m) => m[1]);

const built = inlineScripts(html);
const original = inlineScripts(source);
if (built.length !== 1 || original.length !== 1 || built[0] !== original[0]) {
  fail("the pre-paint theme script must appear once in the built page, byte for byte as in index.html");
}
if (html.includes("\r")) fail("index.html must use LF line ends: the browser hashes script text after normalising them");

const order = [
  /<!doctype html>/i,
  /<html lang="en">/,
  /<meta charset="UTF-8" \/>/,
  /<meta name="viewport" content="width=device-width, initial-scale=1.0" \/>/,
  /<meta name="color-scheme" content="dark light" \/>/,
  /<title>Reelmint<\/title>/,
  /<script>/,
  /<script type="module" crossorigin src="\/assets\/index-[\w-]+\.js"><\/script>/,
  /<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]+\.css">/,
  /<body>\s*<div id="root"><\/div>\s*<\/body>/,
];
let at = 0;
for (const pattern of order) {
  const match = pattern.exec(html.slice(at));
  if (match === null) {
    fail(`index.html: ${pattern} missing or out of order`);
    break;
  }
  at += match.index + match[0].length;
}

// The modules a script names, as paths under dist: those it imports up front and those it fetches on demand.
// Vite's loader also lists a lazy module's own imports in a table of "assets/..." paths to fetch them alongside.
function importsOf(script) {
  const code = readFileSync(join(dist, script), "utf8");
  const named = (pattern) => [...code.matchAll(pattern)].map((m) => `assets/${m[1]}`);
  return {
    upFront: named(/(?:from|import)\s*"\.\/(index-[\w-]+\.js)"/g),
    onDemand: [...named(/import\(\s*"\.\/(index-[\w-]+\.js)"\s*\)/g), ...[...code.matchAll(/"(assets\/index-[\w-]+\.js)"/g)].map((m) => m[1])],
  };
}

const entry = /<script type="module" crossorigin src="\/([^"]+)">/.exec(html)?.[1];
if (entry !== undefined && scripts.includes(entry)) {
  const graph = new Map(scripts.map((s) => [s, importsOf(s)]));
  const firstLoad = new Set([entry]);
  for (const script of firstLoad) for (const next of graph.get(script)?.upFront ?? []) firstLoad.add(next);
  const reached = new Set([entry]);
  for (const script of reached) {
    const { upFront, onDemand } = graph.get(script) ?? { upFront: [], onDemand: [] };
    for (const next of [...upFront, ...onDemand]) {
      if (!scripts.includes(next)) fail(`${script} imports ${next}, which the build did not produce`);
      else reached.add(next);
    }
  }
  const unreached = scripts.filter((s) => !reached.has(s));
  if (unreached.length > 0) fail(`modules the start page never reaches: ${unreached.join(", ")}`);
  const updaterModules = scripts.filter((s) => /"shell\|(relaunch|updater_\w+)"/.test(readFileSync(join(dist, s), "utf8")));
  if (updaterModules.some((s) => firstLoad.has(s))) fail("the updater and relaunch modules must be imported on demand");
  const bytes = [...firstLoad].reduce((sum, s) => sum + gzipSync(readFileSync(join(dist, s))).length, 0);
  const kb = bytes / 1024;
  console.log(
    `check-dist: first load ${firstLoad.size} module(s), ${kb.toFixed(1)} KB gzip (budget ${FIRST_LOAD_BUDGET_KB} KB); ${scripts.length} modules in all`,
  );
  if (kb > FIRST_LOAD_BUDGET_KB) fail(`the start page loads ${kb.toFixed(1)} KB of script (gzip), over its budget of ${FIRST_LOAD_BUDGET_KB} KB`);
} else {
  fail("the module script must name one of the built scripts");
}

if (/(src|href)="(https?:)?\/\//.test(html)) fail("index.html refers to a remote resource");
for (const css of styles) {
  const text = readFileSync(join(dist, css), "utf8");
  if (/@import|url\(\s*["']?(https?:)?\/\//.test(text)) fail(`${css} loads a remote resource`);
}

if (problems.length > 0) {
  for (const p of problems) console.error(`check-dist: ${p}`);
  process.exit(1);
}
for (const body of built) {
  const hash = createHash("sha256").update(body, "utf8").digest("base64");
  console.log(`check-dist: inline script 'sha256-${hash}' (${Buffer.byteLength(body, "utf8")} bytes)`);
}
console.log(`check-dist: ${files.join(", ")}`);
