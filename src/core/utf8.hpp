#pragma once

// The one reading of UTF-8 in the back end: JSON text, stored text, file names and what the media tools print
// are all judged by the same rules (no overlong forms, surrogates or values past U+10FFFF).

#include <cstddef>
#include <string>
#include <string_view>

namespace reelmint {

// The length of the well-formed sequence that starts at `text[i]` (1 to 4), or, as a negative number, the length
// of its maximal ill-formed prefix (at least one byte), which one U+FFFD stands for. `i` must be inside `text`.
[[nodiscard]] std::ptrdiff_t utf8_sequence_length(std::string_view text, std::size_t i) noexcept;

// Whether `text` is well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// `text` with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed subpart, as most decoders
// do), so that what is shown or stored as text can always be read back as text.
[[nodiscard]] std::string utf8_lossy(std::string_view text);

} // namespace reelmint
