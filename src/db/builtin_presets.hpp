#pragma once

#include "core/error.hpp"
#include "db/pool.hpp"
#include "model/preset.hpp"

#include <array>

namespace reelmint::db {

// The six presets every database holds, with fixed ids, in display order.
extern const std::array<model::EncodingPreset, 6> BUILTIN_PRESETS;

// Writes every built-in preset (insert, or rewrite name and payload keeping is_builtin and created_at), in
// order; stops at the first failing write and returns its error, keeping what was written before it.
[[nodiscard]] Result<void> seed_builtin_presets(const Pool& pool);

} // namespace reelmint::db
