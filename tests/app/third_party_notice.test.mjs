// The third-party notice the build wrote: every package the page carries, from the lock file, with its version,
// licence and licence text, and every library the program links, from the build's declarations, with the system
// package that holds its licence text.

import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { bundledPackages } from "../../tools/third_party_notices.mjs";

const notice = readFileSync(process.env.REELMINT_NOTICE, "utf8");
const lock = JSON.parse(readFileSync(process.env.REELMINT_LOCK, "utf8"));
const libraries = JSON.parse(readFileSync(process.env.REELMINT_LIBRARIES, "utf8"));

test("every package of the page is listed with its licence and its licence text", () => {
  const packages = bundledPackages(lock);
  const names = new Set(packages.map((p) => p.name));
  for (const expected of ["react", "react-dom", "zustand", "@radix-ui/react-dialog", "lucide-react", "tailwind-merge", "tailwindcss"])
    assert.ok(names.has(expected), `${expected} is in the page`);
  for (const tool of ["vite", "typescript", "vitest", "@types/react"]) assert.ok(!names.has(tool), `${tool} is not`);
  for (const p of packages) {
    assert.ok(notice.includes(`\n${p.name} ${p.version}\n  Licence: ${p.license}\n`), `${p.name} ${p.version} listed`);
    const heading = `\n${p.name} ${p.version} (${p.license})\n`;
    const at = notice.indexOf(heading);
    assert.ok(at > 0, `${p.name} has its licence section`);
    const section = notice.slice(at + heading.length, notice.indexOf("\n-----", at + heading.length));
    assert.match(section, /permission|licen[cs]e|copyright/i, `${p.name}'s section holds a licence text`);
  }
  assert.match(notice, /\nreact 18\.3\.1 \(MIT\)\n-+\n\nMIT License\n\nCopyright \(c\) Facebook/);
});

test("every library the program links is listed with the package that holds its licence text", () => {
  const names = libraries.map((l) => l.name);
  for (const expected of ["SQLite", "OpenSSL", "GTK", "WebKitGTK", "libcurl", "fmt", "Brotli", "libuuid", "GLib/GIO"])
    assert.ok(names.includes(expected), `${expected} is declared`);
  for (const lib of libraries) {
    assert.ok(lib.version !== "", `${lib.name} has the version the build found`);
    assert.ok(notice.includes(`\n${lib.name} ${lib.version}\n  Licence: ${lib.license}\n`), `${lib.name} listed`);
  }
  assert.match(notice, /\nSQLite [\d.]+\n  Licence: blessing\n  Home: https:\/\/sqlite\.org\n  Installed by the system package libsqlite3-0; licence text: \/usr\/share\/doc\/libsqlite3-0\/copyright\n/);
});
