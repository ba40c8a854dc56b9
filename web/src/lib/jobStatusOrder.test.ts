import { describe, expect, it } from "vitest";
import { furtherStatus } from "./jobStatusOrder";
import type { JobStatus } from "./types";

describe("furtherStatus", () => {
  it.each<[string, JobStatus, JobStatus, JobStatus]>([
    ["a start told before the row says so", "approved", "running", "running"],
    ["a start told while the row still says queued", "queued", "running", "running"],
    ["an end told before the list read it", "running", "completed", "completed"],
    ["a list already past the event", "completed", "running", "completed"],
    ["a list that agrees", "running", "running", "running"],
    ["a cancel of a waiting job", "awaiting_approval", "cancelled", "cancelled"],
    ["one end never replaces another", "failed", "cancelled", "failed"],
  ])("%s", (_, listed, told, shown) => {
    expect(furtherStatus(listed, told)).toBe(shown);
  });
});
