import { describe, expect, it } from "vitest";
import { CONVERT_ALL_TOOLTIP, NOTHING_CONFIGURED_TOOLTIP, convertAllNotice, convertAllState } from "./convertAllRules";

describe("Convert All", () => {
  it.each<[string, string[], string[], object]>([
    ["no videos", [], [], { enabled: false, tooltip: CONVERT_ALL_TOOLTIP }],
    // after a restart no video has settings: the button says why it cannot act
    ["none configured", ["a", "b"], [], { enabled: false, tooltip: NOTHING_CONFIGURED_TOOLTIP }],
    ["one configured", ["a", "b"], ["b"], { enabled: true, tooltip: CONVERT_ALL_TOOLTIP }],
  ])("%s", (_name, ids, configured, state) => expect(convertAllState(ids, (id) => configured.includes(id))).toEqual(state));

  it.each([
    ["everything started", { started: 2, skipped: [], failures: [] }, null],
    [
      "some left out",
      { started: 2, skipped: ["/v/charlie.mp4"], failures: [] },
      { variant: "info", title: "Started 2 conversions", description: "No settings chosen yet: charlie.mp4" },
    ],
    [
      "one failed, one left out",
      { started: 1, skipped: ["/v/c.mp4"], failures: [{ path: "/v/d.mp4", message: "video not found: 42" }] },
      { variant: "info", title: "Started 1 conversion", description: "No settings chosen yet: c.mp4\nd.mp4: video not found: 42" },
    ],
    [
      "all failed",
      { started: 0, skipped: [], failures: [{ path: "/v/d.mp4", message: "database error: locked" }] },
      { variant: "error", title: "Nothing converted", description: "d.mp4: database error: locked" },
    ],
  ])("%s", (_name, outcome, notice) => {
    const shown = convertAllNotice(outcome);
    if (notice === null) expect(shown).toBeNull();
    else expect(shown).toMatchObject({ ...notice, durationMs: 15000 });
  });
});
