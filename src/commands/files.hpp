#pragma once

// Acting on a file the user picked in the page: opening it, showing it in the file manager, deleting it.

#include "commands/app_state.hpp"
#include "core/error.hpp"

#include <string>

namespace reelmint::commands {

// FileNotFound when nothing is at the path (links followed); then the outcome of the current opener.
[[nodiscard]] Result<void> open_in_default_app(const std::string& path);
[[nodiscard]] Result<void> reveal_in_explorer(const std::string& path);

// Moves a job's output file to the user's trash. Only a path that is the output path of a stored job is acted
// on, so a page call cannot choose any other file; nothing at the path is no error. A folder, or a trash that
// cannot take the file, is `Io`, and then nothing is deleted.
[[nodiscard]] Result<void> delete_output_file(const AppState& state, const std::string& path);

} // namespace reelmint::commands
