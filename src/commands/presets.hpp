#pragma once

#include "commands/app_state.hpp"
#include "core/error.hpp"
#include "core/uuid.hpp"
#include "model/preset.hpp"

#include <vector>

namespace reelmint::commands {

// Built-in rows first, then by name in byte order.
[[nodiscard]] Result<std::vector<model::EncodingPreset>> list_presets(const AppState& state);
[[nodiscard]] Result<model::EncodingPreset> get_preset(const AppState& state, const Uuid& id);
// Validates and stores the preset; a user preset with the nil id gets a fresh one. Returns it as stored.
[[nodiscard]] Result<model::EncodingPreset> save_preset(const AppState& state, model::EncodingPreset preset);
// Built-in presets (by the flag in their stored JSON) cannot be deleted; an unknown id succeeds.
[[nodiscard]] Result<void> delete_preset(const AppState& state, const Uuid& id);

} // namespace reelmint::commands
