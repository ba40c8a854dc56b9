#pragma once

// Which local files the page may read through the asset scheme and the asset host: what the program itself made
// for it (thumbnails, preview clips), the videos the user has added and the outputs of the jobs listed. Nothing
// else: not a file the user picked or dropped that was not stored as a video.

#include "commands/app_state.hpp"

#include <cstdint>
#include <filesystem>

namespace reelmint::app {

// `resolved` is the requested file after realpath, and `device` and `inode` name the file found there: only
// resolved paths are compared, so "..", and links pointing out of the folders, are already gone; a stored video is
// served only while it is the very file that was added.
[[nodiscard]] bool asset_in_scope(
    const commands::AppState& state, const std::filesystem::path& resolved, std::uint64_t device, std::uint64_t inode);

} // namespace reelmint::app
