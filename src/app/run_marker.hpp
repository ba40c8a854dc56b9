#pragma once

#include "core/time.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace reelmint::app {

// The file in the data folder that holds when the last run started.
inline constexpr std::string_view kRunMarkerFileName = "last-start";

// Reads when the previous run started (none when no run left a readable marker) and records `now` as this run's
// start in its place. Called once restart recovery is done, so the jobs stopped by the previous run's end (failed
// during that run, or by the recovery that follows it) are exactly the interrupted ones stamped after the instant
// returned. The new marker replaces the old one whole (written beside it, then renamed); a failure to write it is
// logged and costs only the next run's answer.
[[nodiscard]] std::optional<Timestamp> swap_run_marker(const std::filesystem::path& folder, const Timestamp& now);

} // namespace reelmint::app
