#pragma once

#include "core/log.hpp"

#include <string_view>
#include <vector>

namespace reelmint::app {

// The environment variable that replaces the default log filter (see core/log_filter.hpp for its syntax).
inline constexpr const char* kLogFilterVariable = "REELMINT_LOG";

struct LogSettings {
    std::vector<log::Directive> filter;
    bool colour = true;
};

// What the two environment values (nullptr: unset) ask for: the filter variable's value when it is valid UTF-8 and
// parses whole, else the default filter; colours unless NO_COLOR holds a non-empty valid text.
[[nodiscard]] LogSettings choose_log_settings(const char* filter_value, const char* no_color_value);

// Reads both variables once and installs the result for the whole process. Never fails.
void init_logging();

} // namespace reelmint::app
