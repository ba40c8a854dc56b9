import { describe, expect, it } from "vitest";
import { indexJobs } from "./jobIndex";

const job = (id: string, videoId: string, createdAt: string) => ({ id, videoId, createdAt });

describe("latest job per video", () => {
  it("picks the greatest creation time; on a tie the one listed first", () => {
    // newest first, as listed by the back end; j3 was requeued later but is older
    const jobs = [
      job("j4", "b", "2026-01-02T10:00:00Z"),
      job("j5", "b", "2026-01-02T10:00:00Z"),
      job("j2", "a", "2026-01-01T10:00:01Z"),
      job("j1", "a", "2026-01-01T10:00:00.500Z"),
      job("j3", "a", "2025-12-31T23:00:00Z"),
    ];
    const { latestByVideo, byId } = indexJobs(jobs);
    expect(jobs[latestByVideo.get("a")!]!.id).toBe("j2");
    expect(jobs[latestByVideo.get("b")!]!.id).toBe("j4");
    expect(latestByVideo.has("c")).toBe(false);
    expect(byId.get("j3")).toBe(4);
  });

  it("compares times, not list positions", () => {
    const jobs = [job("old", "a", "2026-01-01T00:00:00Z"), job("new", "a", "2026-01-01T00:00:00.001Z")];
    expect(jobs[indexJobs(jobs).latestByVideo.get("a")!]!.id).toBe("new");
  });
});
