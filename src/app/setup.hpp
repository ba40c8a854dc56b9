#pragma once

#include "app/start_failure.hpp"
#include "core/child_process.hpp"
#include "shell_api/api.hpp"

#include <expected>
#include <optional>
#include <string>

namespace reelmint::app {

// Turns a freshly started shell into a working application: folders, database, built-in presets, old preview
// clean-up, settings, queue, restart repair, dispatch loop, the shared AppState and the event forwarder, in this
// order. A failure says what it concerns and carries its message; what was made before it stays (every step is
// safe to repeat).
// `claimed_lock` is the data folder's instance lock when the program took it before the window opened; without it
// the routine takes it itself.
[[nodiscard]] std::expected<void, StartFailure> setup_app(
    shell::Shell& shell, std::optional<UniqueFd> claimed_lock = std::nullopt);

// The shell's setup hook: setup_app, with "setup: " before a failure's message.
[[nodiscard]] std::expected<void, std::string> setup_hook(shell::Shell& shell);
// The same for the window, with the instance lock the program already took: a failure is the text the person who
// started the program is shown (explain_start_failure), which ends with the "setup: " text.
[[nodiscard]] std::expected<void, std::string> setup_hook_holding(shell::Shell& shell, UniqueFd claimed_lock);

} // namespace reelmint::app
