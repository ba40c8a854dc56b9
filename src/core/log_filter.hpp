#pragma once

// Filter texts: a comma-separated directive list such as "info,reelmint_lib=debug,sqlite=warn". A directive is a
// level (every target), "target=level", or a bare target (every level of that target). Levels: off, error, warn,
// info, debug, trace (any case; trace lets through what debug does).

#include "core/log.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace reelmint::log {

// info for every target, debug for the program's own target, warn for the SQL layer's own target.
inline constexpr std::string_view DEFAULT_LOG_FILTER = "info,reelmint_lib=debug,sqlite=warn";

// The whole text or nothing: one malformed directive fails the parse. An empty text (or only blanks and commas)
// gives no directives, which lets nothing through. A later directive for the same target replaces an earlier one.
[[nodiscard]] std::optional<std::vector<Directive>> parse_filter(std::string_view text);

} // namespace reelmint::log
