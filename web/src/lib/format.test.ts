import { describe, expect, it } from "vitest";
import { formatBytes, formatClock, formatDuration, formatEta, formatTimecode, parseTimecode } from "./format";

describe("formatDuration", () => {
  it.each([
    [0, "0s"],
    [59.4, "59s"],
    [59.5, "1m"],
    [60, "1m"],
    [61, "1m 1s"],
    [3599.4, "59m 59s"],
    [3599.6, "1h"],
    [3725, "1h 2m"],
    [7200, "2h"],
    [-1, "0s"],
    [NaN, "0s"],
    [Infinity, "0s"],
  ])("%s → %s", (seconds, text) => expect(formatDuration(seconds)).toBe(text));
});

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.00 KB"],
    [1536, "1.50 KB"],
    [15360, "15.0 KB"],
    [153600, "150 KB"],
    // the unit is chosen before rounding: never carried into the next one
    [1024 * 1024 - 1, "1024 KB"],
    [1048576, "1.00 MB"],
    [10 * 1024 - 1, "10.00 KB"],
    [5 * 1024 ** 3, "5.00 GB"],
    [2048 * 1024 ** 4, "2048 TB"],
    [-5, "0 B"],
    [NaN, "0 B"],
    [Infinity, "0 B"],
  ])("%s → %s", (bytes, text) => expect(formatBytes(bytes)).toBe(text));
});

describe("formatEta", () => {
  it.each([
    [undefined, "—"],
    [null, "—"],
    [0, "—"],
    [-3, "—"],
    [NaN, "—"],
    [Infinity, "—"],
    [0.4, "0s"],
    [45, "45s"],
    [59.6, "60s"],
    [60, "1m00s"],
    [119.6, "2m00s"],
    [125, "2m05s"],
    [3725, "62m05s"],
  ])("%s → %s", (seconds, text) => expect(formatEta(seconds as number | null | undefined)).toBe(text));
});

describe("parseTimecode", () => {
  it.each([
    ["", 0],
    ["  ", 0],
    ["12", 12],
    ["12.5", 12.5],
    [".5", 0.5],
    ["5.", 5],
    ["1:75", 135],
    ["01:02:03.5", 3723.5],
    [":30", 30],
    ["1::", 3600],
    [" 00:01:23.46 ", 83.46],
    ["1:2:3:4", null],
    ["-1", null],
    ["1:-2", null],
    ["abc", null],
    ["0x10", null],
    ["1e3", null],
    ["Infinity", null],
    ["+5", null],
    [".", null],
    ["1.2.3", null],
  ])("%j → %s", (text, seconds) => {
    const parsed = parseTimecode(text);
    if (seconds === null) expect(parsed).toBeNull();
    else expect(parsed).toBeCloseTo(seconds, 9);
  });
});

describe("formatTimecode", () => {
  it.each([
    [0, "00:00:00.00"],
    [83.456, "00:01:23.46"],
    [59.996, "00:01:00.00"],
    [3599.999, "01:00:00.00"],
    [3723.5, "01:02:03.50"],
    [360000, "100:00:00.00"],
    [-4, "00:00:00.00"],
    [NaN, "00:00:00.00"],
  ])("%s → %s", (seconds, text) => expect(formatTimecode(seconds)).toBe(text));

  it("reads back as the value rounded to hundredths", () => {
    for (const v of [0.005, 1.234, 59.999, 61.01, 3600.125, 12345.678]) {
      expect(parseTimecode(formatTimecode(v))).toBeCloseTo(Math.round(v * 100) / 100, 9);
    }
  });
});

describe("formatClock", () => {
  it.each([
    [0, "0:00"],
    [12.7, "0:12"],
    [59.99, "0:59"],
    [61, "1:01"],
    [3599.9, "59:59"],
    [3725, "1:02:05"],
    [-1, "0:00"],
    [NaN, "0:00"],
  ])("%s → %s", (seconds, text) => expect(formatClock(seconds)).toBe(text));
});
