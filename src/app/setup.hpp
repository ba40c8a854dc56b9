#pragma once

#include "shell/api.hpp"

#include <expected>
#include <string>

namespace reelmint::app {

// Turns a freshly started shell into a working application: folders, database, built-in presets, old preview
// clean-up, settings, queue, restart repair, dispatch loop, the shared AppState and the event forwarder, in this
// order. A failure carries its message; what was made before it stays (every step is safe to repeat).
[[nodiscard]] std::expected<void, std::string> setup_app(shell::Shell& shell);

// The shell's setup hook: setup_app, with "setup: " before a failure's message.
[[nodiscard]] std::expected<void, std::string> setup_hook(shell::Shell& shell);

} // namespace reelmint::app
