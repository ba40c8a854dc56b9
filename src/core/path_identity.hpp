#pragma once

// Whether two path texts name the same file: "/o/sp.mp4", "/o//sp.mp4", "/o/./sp.mp4" and a link to it are one
// file, and two writers on it would ruin each other's work.

#include "core/error.hpp"

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace reelmint {

struct PathIdentity {
    std::string normal; // absolute, lexically normalised, no trailing "/"
    std::optional<std::pair<dev_t, ino_t>> file; // set when a file is there (links followed)
};

// Relative paths are taken from the current folder, as the tools that open them would.
[[nodiscard]] PathIdentity path_identity(std::string_view path);

// The same normal form, or both there and the same device and inode.
[[nodiscard]] bool same_file(const PathIdentity& a, const PathIdentity& b) noexcept;

// InvalidConfig "output path is the source file" when `output` names the file `source` names.
[[nodiscard]] Result<void> refuse_writing_over_source(std::string_view output, std::string_view source);

} // namespace reelmint
