// The jobs list as the back end sends it to the page: one table rather than one object per job. A long history is
// mostly the same member names and preset snapshots over and over; sent once, they no longer cost their bytes in
// the bridge and in JSON.parse for every job.
import type { EncodingPreset, Job } from "./types";

/** list_jobs' answer when asked for a table: the member names once, one array of values per job, each snapshot once. */
export interface JobTable {
  columns: string[];
  /** Newest first, each row's values in the order of `columns`; its "presetSnapshot" is an index into `presets`. */
  rows: unknown[][];
  presets: EncodingPreset[];
}

/** The jobs of the table, in its order, with the members the back end names. Jobs of one snapshot share its object. */
export function jobsFromTable({ columns, rows, presets }: JobTable): Job[] {
  const snapshot = columns.indexOf("presetSnapshot");
  const jobs = new Array<Job>(rows.length);
  for (let r = 0; r < rows.length; r++) {
    const row = rows[r]!;
    const job: Record<string, unknown> = {};
    for (let c = 0; c < columns.length; c++) job[columns[c]!] = c === snapshot ? presets[row[c] as number] : row[c];
    jobs[r] = job as unknown as Job;
  }
  return jobs;
}
