#pragma once

// Listing the video files of a folder with their properties, without adding them to the program.

#include "core/error.hpp"
#include "core/json.hpp"
#include "model/video.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelmint::commands {

inline constexpr std::array<std::string_view, 14> LIBRARY_EXTENSIONS { "mp4", "mov", "mkv", "webm", "avi", "wmv", "m4v",
    "ts", "mts", "m2ts", "3gp", "flv", "mpg", "mpeg" };

struct LibraryEntry {
    std::string path;
    std::string filename;
    std::uint64_t size_bytes = 0;
    std::optional<model::VideoMetadata> metadata; // none when probing failed
    bool operator==(const LibraryEntry&) const = default;
};

void write_library_entry(json::Writer& w, const LibraryEntry& e);

// Whether a file name carries one of LIBRARY_EXTENSIONS (ASCII letters compared without case). A name whose
// only dot leads it has no extension.
[[nodiscard]] bool has_library_extension(std::string_view filename) noexcept;

// The video files directly in `folder` (links to files count), each probed in turn, newest first; files with
// equal times keep the listing's order and files without a readable time come last.
[[nodiscard]] Result<std::vector<LibraryEntry>> scan_library_folder(const std::string& folder);

} // namespace reelmint::commands
