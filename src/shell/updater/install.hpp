#pragma once

// Putting a verified package in place of the program.

#include "core/error.hpp"

#include <cstdint>
#include <filesystem>
#include <span>

namespace reelmint::shell::updater {

// The running program's own file (/proc/self/exe resolved).
[[nodiscard]] Result<std::filesystem::path> running_executable();

// Writes `bytes` to a new file beside `target`, makes it executable, flushes it and renames it over `target`,
// so the target is either the old program or the whole new one, never a mix. On failure the new file is removed
// and the target is left as it was.
[[nodiscard]] Result<void> replace_executable(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

} // namespace reelmint::shell::updater
