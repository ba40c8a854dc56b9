import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

// Runs the start page's own pre-paint script text against a stand-in document.
const html = readFileSync(new URL("../index.html", import.meta.url), "utf8");
const inline = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1] ?? "");

function runPrePaint(matchMedia: unknown): { classes: string[]; queries: string[] } {
  const classes: string[] = [];
  const queries: string[] = [];
  const windowStub: Record<string, unknown> = {};
  if (matchMedia !== undefined) {
    windowStub.matchMedia = (query: string) => {
      queries.push(query);
      return (matchMedia as (q: string) => unknown)(query);
    };
  }
  const documentStub = { documentElement: { classList: { add: (c: string) => classes.push(c) } } };
  new Function("window", "document", inline[0] ?? "")(windowStub, documentStub);
  return { classes, queries };
}

describe("pre-paint theme script", () => {
  it("is the only inline script", () => {
    expect(inline).toHaveLength(1);
  });

  it.each([
    ["a dark system preference", () => ({ matches: true }), ["dark"]],
    ["a light system preference", () => ({ matches: false }), []],
    ["no media-query facility", undefined, ["dark"]],
    [
      "a media-query facility that throws",
      () => {
        throw new Error("unsupported");
      },
      [],
    ],
  ])("with %s", (_name, matchMedia, classes) => {
    const result = runPrePaint(matchMedia);
    expect(result.classes).toEqual(classes);
    if (matchMedia !== undefined) expect(result.queries).toEqual(["(prefers-color-scheme: dark)"]);
  });
});
