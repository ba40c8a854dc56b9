#pragma once

// One logging facility: text lines (time, level, target, message) on standard output, filtered per target.

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelmint::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4 };

// Whether a line at `level` under `target` passes the filter in force.
[[nodiscard]] bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

// One filter rule: lines under `target` ("" for every target) pass up to `level`;
// no level lets nothing through. The rule with the longest matching target decides.
struct Directive {
    std::string target;
    std::optional<Level> level;
};

// Replaces the filter in force; the default is info everywhere and debug under "reelmint_lib". A directive
// covers its target and the targets below it ("a" covers "a::b").
void set_filter(std::vector<Directive> directives);
[[nodiscard]] std::vector<Directive> default_filter();

// Whether lines on standard output carry terminal colour codes on their level (off until set).
void set_colour(bool on);

// Replaces where lines go (tests capture them); an empty function restores standard output.
using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;
void set_sink(Sink sink);

template <typename... Args>
void emit(Level level, std::string_view target, fmt::format_string<Args...> f, Args&&... args)
{
    if (enabled(level, target))
        write(level, target, fmt::format(f, std::forward<Args>(args)...));
}

template <typename... Args> void error(std::string_view t, fmt::format_string<Args...> f, Args&&... a)
{
    emit(Level::Error, t, f, std::forward<Args>(a)...);
}
template <typename... Args> void warn(std::string_view t, fmt::format_string<Args...> f, Args&&... a)
{
    emit(Level::Warn, t, f, std::forward<Args>(a)...);
}
template <typename... Args> void info(std::string_view t, fmt::format_string<Args...> f, Args&&... a)
{
    emit(Level::Info, t, f, std::forward<Args>(a)...);
}
template <typename... Args> void debug(std::string_view t, fmt::format_string<Args...> f, Args&&... a)
{
    emit(Level::Debug, t, f, std::forward<Args>(a)...);
}

} // namespace reelmint::log
