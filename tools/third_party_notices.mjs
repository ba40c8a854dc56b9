// Build-time tool: writes the notice of the third-party software that ships inside or alongside the program.
//
//   node third_party_notices.mjs <package-lock.json> <page folder> <libraries.json> <output file>
//
// The page's packages come from the lock file: every package the built page carries (the lock's packages that are
// not development-only, and the build tools whose output is part of the page), each with its version, its declared
// licence and the licence text found where the page folder has it installed. The libraries come from a JSON file that
// CMake writes from the dependencies it found: name, version, licence and the library files linked. For each
// library file the system package that installed it is named, with the copyright file that holds its licence text.
// The output is rewritten only when its text changes.

import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync, realpathSync, writeFileSync, renameSync } from "node:fs";
import { join } from "node:path";

// Development tools whose output is part of the built page: Tailwind writes its base styles into the page's CSS.
const BUNDLED_BUILD_TOOLS = new Set(["tailwindcss"]);
const LICENCE_FILE = /^(licen[cs]e|copying|notice)([.-].*)?$/i;

function fail(message) {
  process.stderr.write(`third_party_notices: ${message}\n`);
  process.exit(1);
}

/** The packages of the lock file that the built page carries, sorted by name then version. */
export function bundledPackages(lock) {
  if (lock.lockfileVersion < 2 || typeof lock.packages !== "object") fail("the lock file has no packages table (lockfileVersion 2 or later)");
  const found = [];
  for (const [where, entry] of Object.entries(lock.packages)) {
    if (where === "" || entry.link) continue;
    const name = entry.name ?? where.slice(where.lastIndexOf("node_modules/") + "node_modules/".length);
    const devOnly = entry.dev === true || entry.devOptional === true;
    if (devOnly && !BUNDLED_BUILD_TOOLS.has(name)) continue;
    found.push({ name, version: entry.version ?? "", license: entry.license ?? "not declared", where });
  }
  // One entry per name and version: a package nested twice at one version is the same code twice.
  const unique = new Map(found.map((p) => [`${p.name}@${p.version}`, p]));
  return [...unique.values()].sort((a, b) => a.name.localeCompare(b.name) || a.version.localeCompare(b.version));
}

function licenceText(folder) {
  if (!existsSync(folder)) return "(the licence text is not at hand: the page's packages were not installed for this build)";
  const files = readdirSync(folder).filter((f) => LICENCE_FILE.test(f)).sort();
  if (files.length === 0) return null;
  return files.map((f) => readFileSync(join(folder, f), "utf8").trim()).join("\n\n");
}

// The system package that installed `file`, when the system keeps such records (dpkg).
function owningPackage(file) {
  try {
    const resolved = realpathSync(file);
    const out = execFileSync("dpkg-query", ["-S", resolved], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
    return out.split(":")[0].trim() || null;
  } catch {
    return null;
  }
}

const rule = (c) => c.repeat(78);

export function notice(lock, pageFolder, libraries) {
  const packages = bundledPackages(lock);
  const lines = [
    "Reelmint: third-party notices",
    "",
    "Reelmint is built on the software listed below. Each part is under its own",
    "licence, named with it; the licence texts follow, or are named where the",
    "system keeps them. ffmpeg and ffprobe are not part of Reelmint: they are",
    "separate programs from the system's packages, which Reelmint runs, under",
    "those packages' licences.",
    "",
    rule("="),
    "Libraries the program links (from the build's CMake dependencies)",
    rule("="),
    "",
  ];
  for (const lib of libraries) {
    lines.push(`${lib.name} ${lib.version}`.trimEnd(), `  Licence: ${lib.license}`);
    if (lib.url) lines.push(`  Home: ${lib.url}`);
    const owners = [...new Set((lib.files ?? []).map(owningPackage).filter((p) => p !== null))];
    for (const owner of owners) {
      const copyright = `/usr/share/doc/${owner}/copyright`;
      lines.push(`  Installed by the system package ${owner}; licence text: ${copyright}`);
    }
    lines.push("");
  }
  lines.push(rule("="), "Packages in the page (from web/package-lock.json)", rule("="), "");
  for (const p of packages) lines.push(`${p.name} ${p.version}`, `  Licence: ${p.license}`);
  lines.push("");
  for (const p of packages) {
    const text = licenceText(join(pageFolder, p.where));
    lines.push(rule("-"), `${p.name} ${p.version} (${p.license})`, rule("-"), "", text ?? "(the package carries no licence file)", "");
  }
  return `${lines.join("\n").trimEnd()}\n`;
}

function main([lockPath, pageFolder, librariesPath, outputPath]) {
  if (!outputPath) fail("usage: third_party_notices.mjs <package-lock.json> <page folder> <libraries.json> <output>");
  const lock = JSON.parse(readFileSync(lockPath, "utf8"));
  const libraries = JSON.parse(readFileSync(librariesPath, "utf8"));
  const text = notice(lock, pageFolder, libraries);
  if (existsSync(outputPath) && readFileSync(outputPath, "utf8") === text) return;
  writeFileSync(`${outputPath}.tmp`, text);
  renameSync(`${outputPath}.tmp`, outputPath);
}

if (import.meta.url === `file://${process.argv[1]}`) main(process.argv.slice(2));
