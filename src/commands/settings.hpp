#pragma once

#include "commands/app_state.hpp"
#include "core/error.hpp"
#include "model/settings.hpp"

namespace reelmint::commands {

// The stored settings; the defaults when none are stored or the stored text does not decode.
[[nodiscard]] Result<model::AppSettings> get_settings(const AppState& state);
// Replaces the stored settings whole, as decoded (so normalised); returns them.
[[nodiscard]] Result<model::AppSettings> update_settings(const AppState& state, model::AppSettings settings);

} // namespace reelmint::commands
