/*
 * Turns the filter and NO_COLOR environment values into log settings, then installs them once for
 * the whole process.
 */
#include "app/logging.hpp"

#include "core/log_filter.hpp"
#include "core/utf8.hpp"

#include <cstdlib>

namespace reelmint::app {

LogSettings choose_log_settings(const char* filter_value, const char* no_color_value)
{
    LogSettings settings;
    const auto fallback = log::parse_filter(log::DEFAULT_LOG_FILTER);
    // Should the built-in default ever fail to parse, the filter is left empty instead.
    settings.filter = fallback.value_or(std::vector<log::Directive> {});
    if (filter_value != nullptr && is_valid_utf8(filter_value)) {
        // A value that is not valid UTF-8 or does not parse is ignored whole, leaving the default
        // filter.
        if (auto parsed = log::parse_filter(filter_value))
            settings.filter = std::move(*parsed);
    }
    // NO_COLOR only turns colour off when it is set, non-empty and valid UTF-8; an empty value
    // keeps colour on.
    const bool no_color = no_color_value != nullptr && no_color_value[0] != '\0' && is_valid_utf8(no_color_value);
    settings.colour = !no_color;
    return settings;
}

void init_logging()
{
    // Read once, here, before any other thread exists.
    LogSettings settings = choose_log_settings(
        std::getenv(kLogFilterVariable), std::getenv("NO_COLOR")); // NOLINT(concurrency-mt-unsafe)
    log::set_colour(settings.colour);
    log::set_filter(std::move(settings.filter));
}

} // namespace reelmint::app
