// Checks that the build produced exactly what the shell embeds: the start page
// and four assets, the inline theme script unchanged, nothing from the network.
// Prints the security-policy hash of every inline script for cross-checking.
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";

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
if (files.length !== 5 || !files.includes("index.html") || scripts.length !== 3 || styles.length !== 1) {
  fail(`expected index.html, three assets/index-<hash>.js and one assets/index-<hash>.css, got: ${files.join(", ")}`);
}

const html = readFileSync(join(dist, "index.html"), "utf8");
const source = readFileSync(new URL("../index.html", import.meta.url), "utf8");
// Any script element without a src attribute is inline, whatever its type.
const inlineScripts = (text) =>
  [...text.matchAll(/<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)<\/script>/gi)].map((m) => m[1]);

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

const entry = /<script type="module" crossorigin src="\/([^"]+)">/.exec(html)?.[1];
if (entry !== undefined && scripts.includes(entry)) {
  const code = readFileSync(join(dist, entry), "utf8");
  const lazy = [...code.matchAll(/import\("\.\/(index-[\w-]+\.js)"\)/g)].map((m) => `assets/${m[1]}`);
  const others = scripts.filter((s) => s !== entry);
  if (!others.every((s) => lazy.includes(s))) fail("the updater and relaunch modules must be imported on demand by the app module");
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
