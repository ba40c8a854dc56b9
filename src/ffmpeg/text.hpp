#pragma once

// Reading the texts the media tools print: their numbers follow simple rules (their bytes may not be UTF-8:
// core/utf8.hpp reads those).

#include <cstdint>
#include <optional>
#include <string_view>

namespace reelmint::ffmpeg {

// ASCII white space removed at both ends (what the tools put around their values and messages).
[[nodiscard]] std::string_view trim(std::string_view text) noexcept;

// An optional leading "+" and then only the digits 0-9, at least one, within 64 bits; anything else is nothing.
[[nodiscard]] std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) noexcept;
// A decimal floating-point text ("1.5", "+2", "1e3", ".5", "inf", "NaN"); nothing when any of it is left over.
[[nodiscard]] std::optional<double> parse_f64(std::string_view text) noexcept;
[[nodiscard]] std::optional<float> parse_f32(std::string_view text) noexcept;

} // namespace reelmint::ffmpeg
