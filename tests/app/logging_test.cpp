/*
 * Checks how the log filter and the colour switch are chosen from environment values.
 * choose_log_settings turns a filter value and a colour value into settings, log::set_filter
 * installs the filter, and log::enabled answers for one level and target. InstalledFilter installs
 * one case's filter and puts the default back when it goes out of scope, so no case leaks into the
 * next case or into later tests.
 */
#include "app/logging.hpp"
#include "core/log.hpp"
#include "core/log_filter.hpp"

#include <gtest/gtest.h>

#include <string>

namespace reelmint::app {
namespace {

using log::Level;

// Installs what the environment values ask for and restores the default filter afterwards.
class InstalledFilter {
public:
    // Only the filter half of the settings is installed. The second argument is the colour value,
    // passed as unset because colour is checked on its own below.
    InstalledFilter(const char* filter_value) { log::set_filter(choose_log_settings(filter_value, nullptr).filter); }
    // Restores the program's default, not whatever filter was set before, so every later test
    // starts from the default.
    ~InstalledFilter() { log::set_filter(log::default_filter()); }
    InstalledFilter(const InstalledFilter&) = delete;
    InstalledFilter& operator=(const InstalledFilter&) = delete;
};

// One question put to the installed filter (would a line at `level` from `target` be shown?)
// together with the expected answer.
struct Probe {
    Level level;
    const char* target;
    bool shown;
};

struct FilterCase {
    const char* name;
    const char* value; // nullptr: unset
    std::vector<Probe> probes;
};

// An unset value and a value that fails to parse anywhere both give the whole default, never a
// partial filter. For example, "warn,reelmint_lib=loud" still shows debug lines of reelmint_lib,
// as the default does. An empty value parses and shows nothing.
TEST(LogFilter, TheVariableReplacesTheDefaultOnlyWhenItParsesWhole)
{
    const std::vector<FilterCase> cases {
        { "unset: the program's debug lines show, the SQL layer's info lines do not", nullptr,
            { { Level::Debug, "reelmint_lib::ffmpeg::process", true }, { Level::Debug, "reelmint_lib", true },
                { Level::Info, "other_lib", true }, { Level::Debug, "other_lib", false },
                { Level::Info, "sqlite", false }, { Level::Warn, "sqlite", true } } },
        { "warn everywhere, also for the program's own target", "warn",
            { { Level::Warn, "reelmint_lib", true }, { Level::Error, "reelmint_lib::db", true },
                { Level::Info, "reelmint_lib", false }, { Level::Debug, "reelmint_lib::ffmpeg::process", false } } },
        { "one malformed directive: the whole default applies", "warn,reelmint_lib=loud",
            { { Level::Debug, "reelmint_lib", true }, { Level::Info, "other_lib", true },
                { Level::Info, "sqlite", false } } },
        { "empty: nothing at all", "",
            { { Level::Error, "reelmint_lib", false }, { Level::Error, "other_lib", false } } },
        { "not valid text: the default", "warn\xff",
            { { Level::Debug, "reelmint_lib", true }, { Level::Info, "sqlite", false } } },
        { "per-target directives, the most specific wins", "error,reelmint_lib=info,reelmint_lib::db=off",
            { { Level::Info, "reelmint_lib::queue", true }, { Level::Debug, "reelmint_lib::queue", false },
                { Level::Error, "reelmint_lib::db", false }, { Level::Error, "reelmint_lib::dbx", true },
                { Level::Warn, "other_lib", false } } },
        { "a bare target lets every level of it through", "reelmint_lib",
            { { Level::Debug, "reelmint_lib::x", true }, { Level::Error, "other_lib", false } } },
    };
    // Each case's filter lives only for one pass of the loop. Target matching goes by whole path
    // segments: reelmint_lib::dbx falls under reelmint_lib=info, not under reelmint_lib::db=off,
    // so its error line shows.
    for (const FilterCase& c : cases) {
        const InstalledFilter installed(c.value);
        for (const Probe& p : c.probes)
            EXPECT_EQ(log::enabled(p.level, p.target), p.shown)
                << c.name << ": level " << static_cast<int>(p.level) << " target " << p.target;
    }
}

// Refused: an empty target or level, two equals signs, a space in a target, or an unknown level
// name; any one of these refuses the whole text. Accepted: level names in any case, and blank
// directives between commas.
TEST(LogFilter, MalformedTexts)
{
    for (const char* text : { "=debug", "a=b=c", "reelmint_lib=", "verbose?", "a b=info", "info,,x=nope" })
        EXPECT_FALSE(log::parse_filter(text).has_value()) << text;
    for (const char* text : { "", " , ", "INFO", "Trace,sqlite=OFF", "reelmint_lib::ffmpeg::process=debug" })
        EXPECT_TRUE(log::parse_filter(text).has_value()) << text;
}

// Any non-empty text turns colour off, "1" and "false" alike. Unset, empty, or not valid text
// leaves it on.
TEST(LogColour, OnUnlessNoColorHoldsANonEmptyText)
{
    EXPECT_TRUE(choose_log_settings(nullptr, nullptr).colour);
    EXPECT_TRUE(choose_log_settings(nullptr, "").colour);
    EXPECT_TRUE(choose_log_settings(nullptr, "\xff").colour);
    EXPECT_FALSE(choose_log_settings(nullptr, "1").colour);
    EXPECT_FALSE(choose_log_settings(nullptr, "false").colour);
}

} // namespace
} // namespace reelmint::app
