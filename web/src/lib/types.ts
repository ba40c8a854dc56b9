// The back end's records in the JSON forms the commands return and accept.
// The page stores them exactly as received.

export type HwBackend = "videoToolbox" | "nvenc" | "qsv" | "amf";
export type VideoCodec = "H264" | "H265" | "VP9" | "AV1" | "ProRes" | "Copy";
export type AudioCodec = "aac" | "opus" | "mp3" | "copy" | "none";
export type Container = "mp4" | "mkv" | "mov" | "webm";
export type AudioChannels = "mono" | "stereo" | "original";
export type FitMode = "letterbox" | "crop" | "squish";
export type SpeedPreset = "ultrafast" | "superfast" | "veryfast" | "faster" | "fast" | "medium" | "slow" | "slower" | "veryslow";
export type SizePriority = "hitExactly" | "underTarget";

export type HwAccelMode = { type: "auto" } | { type: "disabled" } | { type: "forced"; backend: HwBackend };
export type QualityMode = { type: "crf"; value: number } | { type: "bitrate"; kbps: number } | { type: "twoPass"; targetKbps: number };
export type FramerateMode = { type: "original" } | { type: "fixed"; fps: number };
export type ResolutionMode = { type: "original" } | { type: "presetHeight"; height: number } | { type: "custom"; width: number; height: number };

export interface VideoEncodingConfig {
  codec: VideoCodec;
  resolution: ResolutionMode;
  framerate: FramerateMode;
  qualityMode: QualityMode;
  hwAcceleration: HwAccelMode;
  speedPreset: SpeedPreset | null;
  fitMode: FitMode | null;
}

export interface AudioEncodingConfig {
  codec: AudioCodec;
  bitrateKbps: number;
  channels: AudioChannels;
  sampleRate: number | null;
}

export interface SizeTarget {
  maxSizeMb: number;
  priority: SizePriority;
}

export interface EncodingPreset {
  id: string;
  name: string;
  isBuiltin: boolean;
  video: VideoEncodingConfig;
  audio: AudioEncodingConfig;
  container: Container;
  sizeTarget: SizeTarget | null;
  /** The output stops at this many seconds (a destination's upload limit); absent or null: the whole trim or video. */
  maxDurationSeconds?: number | null;
}

export interface VideoMetadata {
  durationSeconds: number;
  width: number;
  height: number;
  framerate: number;
  videoCodec: string;
  audioCodec: string | null;
  bitrateKbps: number;
  sizeBytes: number;
  hasAudio: boolean;
  pixelFormat: string | null;
  // Known only for videos probed since the back end reads them; absent means unknown.
  /** The shape of one stored pixel, "64:45"; absent for square pixels. */
  sampleAspect?: string | null;
  videoProfile?: string | null;
  audioSampleRate?: number | null;
  /** Every audio and subtitle track's codec, in file order. */
  audioCodecs?: readonly string[] | null;
  subtitleCodecs?: readonly string[] | null;
}

export interface TrimRange {
  startSeconds: number;
  endSeconds: number;
}

export interface Video {
  id: string;
  sourcePath: string;
  filename: string;
  addedAt: string;
  metadata: VideoMetadata | null;
  trim: TrimRange | null;
  thumbnailPath: string | null;
  skipPreview: boolean;
}

export type JobStatus = "queued" | "generating_preview" | "awaiting_approval" | "approved" | "running" | "completed" | "failed" | "cancelled";

export interface JobProgress {
  percent: number | null;
  currentFps: number | null;
  currentSpeed: number | null;
  etaSeconds: number | null;
  framesProcessed: number;
}

export interface PreviewState {
  clipStartSeconds: number;
  clipDurationSeconds: number;
  previewOutputPath: string;
  generatedAt: string;
}

export interface Job {
  id: string;
  videoId: string;
  presetSnapshot: EncodingPreset;
  outputPath: string;
  status: JobStatus;
  createdAt: string;
  startedAt: string | null;
  finishedAt: string | null;
  progress: JobProgress;
  preview: PreviewState | null;
  error: string | null;
}

export type Theme = "light" | "dark" | "system";
export type HwAccelOverride = "auto" | "softwareOnly";
export type UiMode = "queue" | "library";

export interface AppSettings {
  defaultOutputFolder: string | null;
  parallelJobs: number;
  theme: Theme;
  hwAccelOverride: HwAccelOverride;
  keepPreviewFiles: boolean;
  verboseFfmpegLog: boolean;
  forcedHwBackend: HwBackend | null;
  skipConvertConfirm: boolean;
  uiMode: UiMode;
  libraryFolders: string[];
}

export interface ExtractAudioParams {
  format: "mp3" | "m4a" | "wav";
  bitrateKbps: number;
  channels: "source" | "mono" | "stereo";
  outputPath: string;
}

export interface MakeGifParams {
  width: number;
  fps: number;
  quality: "standard" | "high" | "tiny";
  loopForever: boolean;
  outputPath: string;
}

export interface SpeedChangeParams {
  multiplier: number;
  keepAudio: boolean;
  outputPath: string;
}

export interface HwBackendInfo {
  backend: HwBackend;
  h264: boolean;
  h265: boolean;
  av1: boolean;
}

export interface SizeEstimate {
  estimatedBytes: number;
  estimatedMb: number;
  sampleSeconds: number;
  sampleBytes: number;
  fullDurationSeconds: number;
  /**
   * The sample's wall time, the part of it that was start-up and finishing, and the source seconds it covered. The
   * sample runs ffmpeg as often as the conversion will (both passes of a two-pass preset): the times are all runs'.
   */
  sampleWallSeconds: number;
  sampleStartupSeconds: number;
  sampleEncodedSeconds: number;
}

export interface LibraryEntry {
  path: string;
  filename: string;
  sizeBytes: number;
  metadata: VideoMetadata | null;
}
