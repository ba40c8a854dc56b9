import { describe, expect, it } from "vitest";
import { toAppError } from "./errors";

describe("toAppError", () => {
  it("passes a back-end error object through unchanged", () => {
    const error = { code: "notFound", message: "job not found: 7", extra: 1 };
    expect(toAppError(error)).toBe(error);
  });

  it.each([
    ["refusal text from the shell", "unknown command: x", "unknown command: x"],
    ["thrown Error", new Error("boom"), "Error: boom"],
    ["object without message", { code: "io" }, "[object Object]"],
    ["object without code", { message: "half" }, "[object Object]"],
    ["null", null, "null"],
    ["undefined", undefined, "undefined"],
    ["number", 42, "42"],
  ])("%s becomes code unknown", (_name, value, message) => {
    expect(toAppError(value)).toEqual({ code: "unknown", message });
  });
});
