// Display texts for numbers and times. Pure: a value they cannot use gives the fallback text.

/** 0 → "0s", 61 → "1m 1s", 3725 → "1h 2m"; seconds are dropped from one hour on. */
export function formatDuration(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return "0s";
  const t = Math.round(seconds);
  if (t < 60) return `${t}s`;
  if (t < 3600) {
    const m = Math.floor(t / 60);
    const s = t % 60;
    return s === 0 ? `${m}m` : `${m}m ${s}s`;
  }
  const h = Math.floor(t / 3600);
  const m = Math.floor((t % 3600) / 60);
  return m === 0 ? `${h}h` : `${h}h ${m}m`;
}

const BYTE_UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

/**
 * Binary units, 2 decimals below 10, 1 below 100, none above. The unit is chosen
 * before rounding, so a value just under 1024 KB reads "1024 KB", not "1.00 MB".
 */
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return "0 B";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < BYTE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  if (unit === 0) return `${Math.round(value)} B`;
  const decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
  return `${value.toFixed(decimals)} ${BYTE_UNITS[unit]}`;
}

/** Remaining time of a running job: "45s", "2m05s"; "—" when unknown or zero. */
export function formatEta(seconds: number | null | undefined): string {
  if (typeof seconds !== "number" || Number.isNaN(seconds) || seconds <= 0) return "—";
  if (seconds === Infinity) return "—";
  if (seconds < 60) return `${Math.round(seconds)}s`;
  const total = Math.round(seconds);
  const s = total % 60;
  return `${Math.floor(total / 60)}m${String(s).padStart(2, "0")}s`;
}

// Plain decimals only: Number() would also take "0x10", "1e3" and "Infinity".
const DECIMAL = /^\d*\.?\d*$/;

/** Reads "ss", "mm:ss" or "hh:mm:ss" (fractions allowed, parts unbounded); null when unreadable. */
export function parseTimecode(text: string): number | null {
  const parts = text.trim().split(":");
  if (parts.length > 3) return null;
  let total = 0;
  for (const raw of parts) {
    const part = raw.trim();
    if (!DECIMAL.test(part) || part === ".") return null;
    const value = part === "" ? 0 : Number(part);
    if (!Number.isFinite(value) || value < 0) return null;
    total = total * 60 + value;
  }
  return total;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** "00:01:23.46": the trim fields' text, rounded to hundredths. */
export function formatTimecode(seconds: number): string {
  const v = Number.isFinite(seconds) && seconds > 0 ? Math.round(seconds * 100) / 100 : 0;
  const h = Math.floor(v / 3600);
  const m = Math.floor((v % 3600) / 60);
  // Work in whole hundredths so that 59.996 → 60.00 has already carried into the minutes.
  const hundredths = Math.round(v * 100) - (h * 3600 + m * 60) * 100;
  const s = (hundredths / 100).toFixed(2).padStart(5, "0");
  return `${pad2(h)}:${pad2(m)}:${s}`;
}

/** A player's clock: "0:12", "1:02:05"; seconds truncated. */
export function formatClock(seconds: number): string {
  const v = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
  const h = Math.floor(v / 3600);
  const m = Math.floor((v % 3600) / 60);
  const s = Math.floor(v % 60);
  return h > 0 ? `${h}:${pad2(m)}:${pad2(s)}` : `${m}:${pad2(s)}`;
}
