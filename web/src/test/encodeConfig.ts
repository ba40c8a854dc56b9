// A configuration for the editor's table tests: H264 CRF 23, aac 128 kbps, mp4, with the given parts changed.
import type { Container, EncodingPreset } from "../lib/types";

export function config(
  over: Partial<EncodingPreset["video"]> = {},
  audio: Partial<EncodingPreset["audio"]> = {},
  container: Container = "mp4",
): EncodingPreset {
  return {
    id: "p1",
    name: "Web",
    isBuiltin: true,
    video: {
      codec: "H264",
      resolution: { type: "original" },
      framerate: { type: "original" },
      qualityMode: { type: "crf", value: 23 },
      hwAcceleration: { type: "auto" },
      speedPreset: null,
      fitMode: null,
      ...over,
    },
    audio: { codec: "aac", bitrateKbps: 128, channels: "original", sampleRate: null, ...audio },
    container,
    sizeTarget: null,
  };
}
