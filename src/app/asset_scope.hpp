#pragma once

// Which local files the page may read through the asset scheme: what the program itself made for it (thumbnails,
// preview clips) and the videos the user has added. The shell adds the files the user has just picked or dropped.

#include "commands/app_state.hpp"

#include <filesystem>

namespace reelmint::app {

// `resolved` is the requested file after realpath: only resolved paths are compared, so "..", and links pointing
// out of the folders or put in place of a stored video, are already gone.
[[nodiscard]] bool asset_in_scope(const commands::AppState& state, const std::filesystem::path& resolved);

} // namespace reelmint::app
