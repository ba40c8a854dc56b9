import { describe, expect, it } from "vitest";
import { jobsFromTable } from "./jobTable";
import type { EncodingPreset } from "./types";

const web = { id: "p-web", name: "Web" } as unknown as EncodingPreset;
const archive = { id: "p-archive", name: "Archive" } as unknown as EncodingPreset;

describe("jobs from the back end's table", () => {
  it("names each value by its column and gives each row its own snapshot, shared by the rows of one preset", () => {
    const jobs = jobsFromTable({
      // the snapshot's column is found by its name, wherever the back end puts it
      columns: ["id", "status", "presetSnapshot", "progress", "error"],
      rows: [
        ["c", "running", 1, { percent: 40 }, null],
        ["b", "failed", 0, { percent: 0 }, "ffmpeg exited with code 1"],
        ["a", "completed", 1, { percent: 100 }, null],
      ],
      presets: [web, archive],
    });
    expect(jobs).toEqual([
      { id: "c", status: "running", presetSnapshot: archive, progress: { percent: 40 }, error: null },
      { id: "b", status: "failed", presetSnapshot: web, progress: { percent: 0 }, error: "ffmpeg exited with code 1" },
      { id: "a", status: "completed", presetSnapshot: archive, progress: { percent: 100 }, error: null },
    ]);
    expect(jobs[0]!.presetSnapshot).toBe(jobs[2]!.presetSnapshot);
  });
});
