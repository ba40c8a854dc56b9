#pragma once

#include "model/preset.hpp"
#include "model/settings.hpp"
#include "model/video.hpp"

#include <optional>
#include <string>

namespace reelmint::model {

// The first problem found, or nothing when the preset is acceptable.
[[nodiscard]] std::optional<std::string> validate_encoding_preset(const EncodingPreset& p);
[[nodiscard]] std::optional<std::string> validate_trim_range(const TrimRange& t, double duration_seconds);

enum class SoftwareOnly { No, Yes };
// A copy of the preset in which only video.hw_acceleration may differ.
[[nodiscard]] EncodingPreset effective_preset(
    const EncodingPreset& p, SoftwareOnly software_only, std::optional<HwBackend> forced_backend);

} // namespace reelmint::model
