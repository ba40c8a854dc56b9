#pragma once

// The one place where presets become ffmpeg command lines. Pure: no files, no processes, no settings.

#include "core/error.hpp"
#include "model/preset.hpp"
#include "model/video.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace reelmint::ffmpeg {

namespace encode_mode {
// A short piece from an absolute source time (preview clips, size samples); the trim is ignored.
struct Clip {
    double start_seconds = 0;
    double duration_seconds = 0;
};
// The whole conversion in one run.
struct Single { };
// Two-pass analysis: writes the pass log, no media.
struct FirstPass {
    std::filesystem::path pass_log_file;
    // Set when the passes are a timed sample of a two-pass conversion: the piece of source they read, seeked as a
    // Clip is. The passes are otherwise the conversion's own.
    std::optional<Clip> clip {};
};
// Two-pass encode reading the log of the FirstPass with the same path.
struct SecondPass {
    std::filesystem::path pass_log_file;
    std::optional<Clip> clip {};
};
} // namespace encode_mode

using EncodeMode
    = std::variant<encode_mode::Clip, encode_mode::Single, encode_mode::FirstPass, encode_mode::SecondPass>;

inline constexpr std::size_t kArgsCapacity = 48;

// 4:2:0 video needs even sides: an odd size (a phone's 853x479, a crop's 1279x719) loses its odd row or column.
// It reads the frames ffmpeg hands over, after any rotation, and passes even ones through untouched.
inline constexpr std::string_view kEvenSizeFilter = "scale=trunc(iw/2)*2:trunc(ih/2)*2";

// How long a full conversion's output is: the trim's length (or the whole video's), cut to the preset's maximum
// duration when it has one. 0 for a video without metadata.
[[nodiscard]] double output_seconds(const model::Video& video, const model::EncodingPreset& preset);

// The complete argument list of one ffmpeg run (without the program). Fails with InvalidConfig for a preset the
// validator rejects or a video never probed, and with InvalidTrim for a bad trim in Single mode.
[[nodiscard]] Result<std::vector<std::string>> build_ffmpeg_args(const model::Video& video,
    const model::EncodingPreset& preset, const std::filesystem::path& output_path, EncodeMode mode);

} // namespace reelmint::ffmpeg
