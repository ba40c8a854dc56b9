import { describe, expect, it } from "vitest";
import { checkFailedNotice, downloadPercent, installFailedNotice, notesPreview, upToDateNotice } from "./updateRules";
import { backendLine, forcedBackendFromChoice, parallelJobsInForce } from "./settingsRules";

describe("notesPreview", () => {
  it.each([
    ["short notes", "Fixes.\nFaster scans.", "Fixes.\nFaster scans."],
    ["exactly 280", "a".repeat(280), "a".repeat(280)],
    ["281 are cut with an ellipsis", "a".repeat(281), `${"a".repeat(280)}…`],
  ])("%s", (_name, body, shown) => expect(notesPreview(body)).toBe(shown));
});

describe("downloadPercent", () => {
  it.each([
    [0, 1000, 0],
    [333, 1000, 33],
    [335, 1000, 34],
    [1000, 1000, 100],
    // no total from the server: the bar stays at 0 until the install finishes
    [5000, null, 0],
    [5000, 0, 0],
  ])("%i of %s → %i%%", (downloaded, contentLength, pct) => {
    expect(downloadPercent({ downloaded, contentLength })).toBe(pct);
  });
});

describe("update notices", () => {
  it("up to date names the running version", () => {
    expect(upToDateNotice("0.1.1")).toMatchObject({ variant: "info", title: "Reelmint is up to date.", description: "Running v0.1.1." });
  });
  it.each([
    [checkFailedNotice, "Couldn't check for updates."],
    [installFailedNotice, "Update failed."],
  ])("failures are errors that carry the reason", (notice, title) => {
    expect(notice("could not reach the update feed")).toMatchObject({
      variant: "error",
      title,
      description: "could not reach the update feed",
      durationMs: 15000,
    });
  });
});

describe("hardware settings", () => {
  it.each([
    [{ backend: "nvenc", h264: true, h265: true, av1: false }, "nvenc: H.264, H.265"],
    [{ backend: "qsv", h264: false, h265: false, av1: true }, "qsv: AV1"],
    [{ backend: "amf", h264: false, h265: false, av1: false }, "amf: none"],
  ] as const)("%o → %s", (info, line) => expect(backendLine(info)).toBe(line));

  it.each([
    ["none", null],
    ["nvenc", "nvenc"],
    ["qsv", "qsv"],
    ["amf", "amf"],
    // Apple's VideoToolbox cannot exist on this system and is not offered.
    ["videoToolbox", null],
    ["bogus", null],
  ])("choice %s is stored as %s", (choice, stored) => expect(forcedBackendFromChoice(choice)).toBe(stored));
});

describe("parallel jobs", () => {
  it.each([
    [0, 1],
    [1, 1],
    [5, 5],
    [8, 8],
    [9, 8],
    [255, 8],
  ])("a stored %i shows as %i, what the queue runs", (stored, shown) => expect(parallelJobsInForce(stored)).toBe(shown));
});
