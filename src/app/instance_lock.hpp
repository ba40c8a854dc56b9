#pragma once

#include "core/child_process.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace reelmint::app {

// The file in the data folder whose lock marks the program that uses the folder.
inline constexpr std::string_view kInstanceLockFileName = "reelmint.lock";

// Why the data folder could not be taken.
struct LockRefusal {
    bool held_elsewhere = false; // another program holds it (rather than the lock file failing)
    std::string message;
};

// Takes the data folder for this process: one program per data folder, so no two queues ever run the same jobs.
// The lock lasts while the returned descriptor is open and goes with the process however it ends. When another
// program holds it, the refusal says so (with that program's process id when it wrote one).
[[nodiscard]] std::expected<UniqueFd, LockRefusal> lock_data_folder(const std::filesystem::path& folder);

} // namespace reelmint::app
