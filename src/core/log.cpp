/*
 * Keeps one lazily built logging state shared by the whole process: the filter sits behind a
 * reader-writer lock, while the sink and the colour flag share a plain mutex. enabled takes a
 * shared lock and lets the matching directive with the longest target decide. write takes the sink
 * mutex and hands the line to the sink if one is set; otherwise it formats time, level, target and
 * message onto standard output. The header's emit checks enabled before formatting anything, then
 * calls write.
 */
#include "core/log.hpp"

#include "core/time.hpp"

#include <cstdio>
#include <mutex>
#include <shared_mutex>

namespace reelmint::log {

namespace {

struct State {
    std::shared_mutex filter_mutex;
    std::vector<Directive> filter = default_filter();
    std::mutex sink_mutex; // also serialises lines on standard output
    Sink sink;
    bool colour = false;
};

State& state()
{
    static State s;
    return s;
}

// Any value outside the four enumerators prints as "?".
std::string_view level_name(Level level)
{
    switch (level) {
    case Level::Error:
        return "ERROR";
    case Level::Warn:
        return "WARN";
    case Level::Info:
        return "INFO";
    case Level::Debug:
        return "DEBUG";
    }
    return "?";
}

// A directive's target covers the target itself and the targets below it ("a" covers "a" and "a::b").
bool matches(std::string_view directive, std::string_view target)
{
    // The empty target is the catch-all rule, covering every target.
    if (directive.empty())
        return true;
    if (!target.starts_with(directive))
        return false;
    // Requiring "::" after the prefix keeps "a" from covering "ab". Only "a" itself and "a::…"
    // match.
    return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

std::string_view level_colour(Level level)
{
    switch (level) {
    case Level::Error:
        return "\x1b[31m";
    case Level::Warn:
        return "\x1b[33m";
    case Level::Info:
        return "\x1b[32m";
    case Level::Debug:
        return "\x1b[34m";
    }
    return "";
}

} // namespace

std::vector<Directive> default_filter()
{
    return { Directive { "", Level::Info }, Directive { "reelmint_lib", Level::Debug } };
}

void set_filter(std::vector<Directive> directives)
{
    State& s = state();
    const std::unique_lock lock(s.filter_mutex);
    s.filter = std::move(directives);
}

bool enabled(Level level, std::string_view target)
{
    State& s = state();
    const std::shared_lock lock(s.filter_mutex);
    const Directive* best = nullptr;
    for (const Directive& d : s.filter) {
        // The ">=" lets a later rule of equal length win. With the default filter,
        // "reelmint_lib::db" at Debug matches both rules, so the longer one (Debug) passes it.
        // "sqlite" at Debug meets only "" (Info = 3 < 4) and is dropped.
        if (matches(d.target, target) && (best == nullptr || d.target.size() >= best->target.size()))
            best = &d;
    }
    // A matching rule with no level blocks everything, and so does having no matching rule at all.
    return best != nullptr && best->level && static_cast<int>(level) <= static_cast<int>(*best->level);
}

void write(Level level, std::string_view target, std::string_view message)
{
    State& s = state();
    const std::lock_guard lock(s.sink_mutex);
    if (s.sink) {
        s.sink(level, target, message);
        return;
    }
    const std::string line = s.colour
        ? fmt::format("{} {}{}\x1b[0m {}: {}\n", Timestamp::now().to_json_text(), level_colour(level),
            level_name(level), target, message)
        : fmt::format("{} {} {}: {}\n", Timestamp::now().to_json_text(), level_name(level), target, message);
    std::fwrite(line.data(), 1, line.size(), stdout);
    // The flush happens while the mutex is still held, so each line is fully out before another
    // writer starts.
    std::fflush(stdout);
}

void set_colour(bool on)
{
    State& s = state();
    const std::lock_guard lock(s.sink_mutex);
    s.colour = on;
}

void set_sink(Sink sink)
{
    State& s = state();
    const std::lock_guard lock(s.sink_mutex);
    s.sink = std::move(sink);
}

} // namespace reelmint::log
