#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace reelmint::app {

inline constexpr std::string_view kPreviewPrefix = "preview-";
inline constexpr std::chrono::seconds PREVIEW_MAX_AGE_SECS { 86400 };

// Removes the regular files (links followed) of `previews_dir` whose names begin with "preview-" and whose own
// modification time is strictly more than one day before now. Returns how many were removed; never fails.
std::uint64_t clean_old_previews(const std::filesystem::path& previews_dir);

} // namespace reelmint::app
