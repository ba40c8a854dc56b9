// The page's only way to the back end's commands: one wrapper per command, and
// every failure normalised to an AppError before a view sees it.
import { convertFileSrc, invoke, listen, type UnlistenFn } from "../shell";
import { toAppError, type AppError } from "./errors";
import { jobsFromTable, type JobTable } from "./jobTable";
import type {
  AppSettings,
  EncodingPreset,
  ExtractAudioParams,
  HwBackendInfo,
  Job,
  LibraryEntry,
  MakeGifParams,
  PreviewState,
  SizeEstimate,
  SpeedChangeParams,
  TrimRange,
  Video,
} from "./types";

export { toAppError, type AppError } from "./errors";

export async function invokeCommand<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return await invoke<T>(name, args);
  } catch (e) {
    throw toAppError(e);
  }
}

export const addVideo = (path: string) => invokeCommand<Video>("add_video", { path });
/** Each path answered in the order given: its new video, or why it was not added. */
export type AddedPath = { path: string; video: Video } | { path: string; error: AppError };
export const addVideosTogether = (paths: string[]) => invokeCommand<AddedPath[]>("add_videos", { paths });
export const removeVideo = (id: string) => invokeCommand<null>("remove_video", { id });
export const listVideos = () => invokeCommand<Video[]>("list_videos");
export const setVideoTrim = (id: string, trim: TrimRange | null) => invokeCommand<null>("set_video_trim", { id, trim });
export const setVideoSkipPreview = (id: string, skipPreview: boolean) => invokeCommand<null>("set_video_skip_preview", { id, skipPreview });

export const listPresets = () => invokeCommand<EncodingPreset[]>("list_presets");
export const savePreset = (preset: EncodingPreset) => invokeCommand<EncodingPreset>("save_preset", { preset });
export const deletePreset = (id: string) => invokeCommand<null>("delete_preset", { id });

export const createJob = (videoId: string, preset: EncodingPreset, outputPath: string) =>
  invokeCommand<Job>("create_job", { videoId, preset, outputPath });
/** The path create_job would give a job for `path` now: the path itself, or a numbered one when it is taken. */
export const resolveOutputPath = (path: string) => invokeCommand<string>("resolve_output_path", { path });
/** Every job, newest first; read as a table, which is far fewer bytes to move and parse than one object per job. */
export const listJobs = () => invokeCommand<JobTable>("list_jobs", { table: true }).then(jobsFromTable);
export const getJob = (id: string) => invokeCommand<Job>("get_job", { id });
export const cancelJob = (id: string) => invokeCommand<null>("cancel_job", { id });
export const requeueJob = (id: string) => invokeCommand<Job>("requeue_job", { id });
export const deleteJob = (id: string) => invokeCommand<null>("delete_job", { id });
export const generatePreview = (videoId: string, preset: EncodingPreset, startSeconds?: number) =>
  invokeCommand<PreviewState>("generate_preview", { videoId, preset, startSeconds });
/** When the previous run started (RFC 3339), or null when no run before this one is known. */
export const getPreviousRunStart = () => invokeCommand<string | null>("get_previous_run_start");
export const approvePreview = (jobId: string) => invokeCommand<null>("approve_preview", { jobId });
export const quickSizeEstimate = (videoId: string, preset: EncodingPreset) => invokeCommand<SizeEstimate>("quick_size_estimate", { videoId, preset });

export const getSettings = () => invokeCommand<AppSettings>("get_settings");
export const updateSettings = (settings: AppSettings) => invokeCommand<AppSettings>("update_settings", { settings });

export const scanLibraryFolder = (folder: string) => invokeCommand<LibraryEntry[]>("scan_library_folder", { folder });

export const extractAudio = (videoId: string, params: ExtractAudioParams) => invokeCommand<string>("extract_audio", { videoId, params });
export const makeGif = (videoId: string, params: MakeGifParams) => invokeCommand<string>("make_gif", { videoId, params });
export const gifSizeEstimate = (videoId: string, params: MakeGifParams) => invokeCommand<SizeEstimate>("gif_size_estimate", { videoId, params });
export const changeSpeed = (videoId: string, params: SpeedChangeParams) => invokeCommand<string>("change_speed", { videoId, params });

export const detectHwAccel = () => invokeCommand<HwBackendInfo[]>("detect_hw_accel_cmd");
export const refreshHwAccel = () => invokeCommand<HwBackendInfo[]>("refresh_hw_accel_cmd");

export const openInDefaultApp = (path: string) => invokeCommand<null>("open_in_default_app", { path });
export const revealInExplorer = (path: string) => invokeCommand<null>("reveal_in_explorer", { path });
export const deleteOutputFile = (path: string) => invokeCommand<null>("delete_output_file", { path });

/** Subscribes to a back-end event; the handler gets only the payload. */
export function onBackendEvent<T>(name: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  return listen<T>(name, (event) => handler(event.payload));
}

export function toAssetUrl(path: string): string {
  return convertFileSrc(path);
}
