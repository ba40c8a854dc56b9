#pragma once

// Reading a media file's properties with ffprobe.

#include "core/error.hpp"
#include "model/video.hpp"

#include <chrono>
#include <filesystem>
#include <string_view>

namespace reelmint::ffmpeg {

// A probe reads headers and an index: seconds even for a huge file on a slow disk. Only a child that is stuck
// (a file on a hung network mount) comes near this.
inline constexpr std::chrono::milliseconds kProbeTimeLimit = std::chrono::minutes(2);

// Frame rates as ffprobe writes them: "30000/1001", "25/1", "25"; unusable ones ("0/0", "N/A", "nan") give 0.
[[nodiscard]] double parse_frame_rate(std::string_view text) noexcept;

// The metadata in ffprobe's JSON output ("-print_format json -show_format -show_streams"); the failure is the
// ProbeFailed of that output.
[[nodiscard]] Result<model::VideoMetadata> metadata_from_ffprobe_json(std::string_view json_text);

// Probes `path` with the located ffprobe.
[[nodiscard]] Result<model::VideoMetadata> probe_video(const std::filesystem::path& path);
// The same with an explicit ffprobe program. Only a regular file is probed, and an ffprobe still running after
// `time_limit` is killed: a probe never hangs.
[[nodiscard]] Result<model::VideoMetadata> probe_video_with(const std::filesystem::path& ffprobe,
    const std::filesystem::path& path, std::chrono::milliseconds time_limit = kProbeTimeLimit);

} // namespace reelmint::ffmpeg
