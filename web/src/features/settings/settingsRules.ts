import type { HwBackend, HwBackendInfo } from "../../lib/types";

/** "nvenc: H.264, H.265", or "qsv: none" when the backend encodes none of the three codecs. */
export function backendLine(info: HwBackendInfo): string {
  const codecs = [info.h264 && "H.264", info.h265 && "H.265", info.av1 && "AV1"].filter((c): c is string => c !== false);
  return `${info.backend}: ${codecs.length === 0 ? "none" : codecs.join(", ")}`;
}

// Radix's select cannot hold an empty value, so "no forced backend" travels as this word inside the dialog.
export const NO_BACKEND = "none";

// VideoToolbox is Apple's and cannot exist on this system, so it is not offered; a value stored elsewhere still
// reads, and its conversions run in software.
export const FORCED_BACKEND_CHOICES: { value: HwBackend | typeof NO_BACKEND; label: string }[] = [
  { value: NO_BACKEND, label: "None (let the system choose)" },
  { value: "nvenc", label: "NVENC (NVIDIA)" },
  { value: "qsv", label: "QSV (Intel)" },
  { value: "amf", label: "AMF (AMD)" },
];

export function forcedBackendFromChoice(value: string): HwBackend | null {
  const found = FORCED_BACKEND_CHOICES.find((c) => c.value === value && c.value !== NO_BACKEND);
  return found === undefined ? null : (found.value as HwBackend);
}

// As many conversions at once as the queue runs at most.
const MAX_PARALLEL_JOBS = 8;
export const PARALLEL_JOB_CHOICES = Array.from({ length: MAX_PARALLEL_JOBS }, (_, i) => i + 1);

/** The number of conversions the queue runs for a stored value: the queue takes 0 as 1 and caps the rest at 8. */
export function parallelJobsInForce(stored: number): number {
  return Math.min(Math.max(Math.trunc(stored), 1), MAX_PARALLEL_JOBS);
}
