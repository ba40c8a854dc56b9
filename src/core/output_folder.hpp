#pragma once

#include "core/error.hpp"

#include <filesystem>

namespace reelmint {

// Whether the program could write its outputs in `folder`: it is a folder (or, when it does not exist yet, the
// nearest folder above it that does, in which it would be created) and a file can be made in it. A permission
// check alone is not enough: it says yes to root, and a read-only or pseudo file system refuses anyway. The
// failure names the folder.
[[nodiscard]] Result<void> check_output_folder(const std::filesystem::path& folder);

// Creates `folder` with its missing parents and checks that a file can be made in it, so that a folder that
// refuses outputs is named before ffmpeg runs rather than buried in its error text.
[[nodiscard]] Result<void> prepare_output_folder(const std::filesystem::path& folder);

} // namespace reelmint
