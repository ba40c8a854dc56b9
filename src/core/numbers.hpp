#pragma once

#include <string>

namespace reelmint::numbers {

// JSON forms: shortest round-trip digits; plain notation when the decimal exponent lies in [-5, 15] (f64) or
// [-6, 12] (f32) with ".0" on whole values; otherwise "1.2e-6" / "1e+16"; "null" when not finite.
[[nodiscard]] std::string json_f64(double v);
[[nodiscard]] std::string json_f32(float v);

// Message form: shortest round-trip digits, always plain decimal, no ".0" on whole values ("5", "2.5",
// "0.0000012", "10000000000000000"); "NaN", "inf", "-inf" for non-finite values.
[[nodiscard]] std::string plain(double v);
[[nodiscard]] std::string plain(float v);

// Like plain() but a whole finite value keeps ".0" ("23.0"): how reader failures quote a float.
[[nodiscard]] std::string plain_with_point(double v);

} // namespace reelmint::numbers
