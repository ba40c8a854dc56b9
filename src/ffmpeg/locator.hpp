#pragma once

// Finding the ffmpeg and ffprobe executables: sidecars shipped beside the program first, then the search path.

#include "core/error.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace reelmint::ffmpeg {

struct FfmpegPaths {
    std::filesystem::path ffmpeg;
    std::filesystem::path ffprobe;
    bool operator==(const FfmpegPaths&) const = default;
};

// The triple that sidecar names carry, fixed when the program is built (e.g. "x86_64-unknown-linux-gnu").
[[nodiscard]] std::string_view target_triple() noexcept;

// Sidecar folders in the order they are tried: "binaries" beside the running executable, then the executable's
// own folder. Empty when the executable's path cannot be found.
[[nodiscard]] std::vector<std::filesystem::path> sidecar_candidates();

// Only the first candidate that exists (as anything) is looked at: in it, "<tool>-<triple>", else "<tool>".
[[nodiscard]] std::optional<std::filesystem::path> find_sidecar_in(
    std::span<const std::filesystem::path> candidates, std::string_view tool);
[[nodiscard]] std::optional<std::filesystem::path> find_sidecar(std::string_view tool);

// The first folder of `path_list` (a PATH value) holding an executable regular file named `tool`. Empty
// entries are skipped rather than taken as the current folder.
[[nodiscard]] std::optional<std::filesystem::path> find_on_search_path(
    std::string_view tool, std::string_view path_list);

// One uncached lookup of both tools: sidecar, else the search path, for each tool on its own.
[[nodiscard]] Result<FfmpegPaths> lookup_ffmpeg_paths(
    std::span<const std::filesystem::path> candidates, std::string_view path_list);

// The process-wide pair, found once: the first fully successful lookup is kept for the life of the process; a
// failed one is not remembered, so tools installed later are found by the next call.
[[nodiscard]] Result<std::reference_wrapper<const FfmpegPaths>> locate_ffmpeg();
[[nodiscard]] Result<std::filesystem::path> ffmpeg_path();

} // namespace reelmint::ffmpeg
