/*
 * Tests log filtering. SetUp sends every emitted line into m_lines as "level target: message".
 * Each test sets or keeps a filter, and TearDown removes the sink and restores the default filter
 * so the next test starts the same way.
 */
#include "core/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace reelmint;

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log::set_sink([this](log::Level level, std::string_view target, std::string_view message) {
            m_lines.push_back(
                std::to_string(static_cast<int>(level)) + " " + std::string(target) + ": " + std::string(message));
        });
    }
    void TearDown() override
    {
        log::set_sink({});
        log::set_filter(log::default_filter());
    }
    std::vector<std::string> m_lines;
};

TEST_F(LogTest, DefaultFilter)
{
    // Under the default filter, debug lines pass for reelmint_lib and the targets below it. The
    // expected lines show Error as 1, Info as 3 and Debug as 4.
    log::debug("reelmint_lib::ffmpeg::process", "ffmpeg invoke: {} {}", "ffmpeg", "-i x");
    log::debug("other", "hidden");
    log::info("other", "cleaned {} old files", 3);
    log::debug("reelmint_library", "hidden: a different target that only shares a prefix");
    log::error("reelmint_lib", "shown");
    EXPECT_EQ(m_lines,
        (std::vector<std::string> {
            "4 reelmint_lib::ffmpeg::process: ffmpeg invoke: ffmpeg -i x",
            "3 other: cleaned 3 old files",
            "1 reelmint_lib: shown",
        }));
}

TEST_F(LogTest, MostSpecificDirectiveDecides)
{
    // The "" directive sets Warn for all targets, and std::nullopt under "a::b" turns off even
    // errors below that path.
    log::set_filter({ { "", log::Level::Warn }, { "a", log::Level::Debug }, { "a::b", std::nullopt } });
    EXPECT_TRUE(log::enabled(log::Level::Warn, "z"));
    EXPECT_FALSE(log::enabled(log::Level::Info, "z"));
    EXPECT_TRUE(log::enabled(log::Level::Debug, "a::c"));
    EXPECT_FALSE(log::enabled(log::Level::Error, "a::b::c"));
    // An empty filter lets nothing through.
    log::set_filter({});
    EXPECT_FALSE(log::enabled(log::Level::Error, "a"));
}

} // namespace
