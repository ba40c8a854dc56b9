#pragma once

#include <string>
#include <string_view>

namespace reelmint::db {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// `text` with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed subpart), so that what
// is stored as text can always be read back as text.
[[nodiscard]] std::string utf8_lossy(std::string_view text);

} // namespace reelmint::db
