/*
 * Checks Timestamp::parse_rfc3339, the two text forms it writes, and its ordering. Parsing turns
 * any offset into UTC seconds plus nanoseconds. to_json_text ends in Z and to_db_text ends in
 * +00:00. Both print a fraction of 3, 6 or 9 digits, and none at all when the fraction is zero.
 * Each error case is matched against its exact message.
 */
#include "core/time.hpp"

#include <gtest/gtest.h>

using reelmint::Timestamp;

namespace {

TEST(Timestamp, ParsesOffsetsToUtc)
{
    struct Case {
        const char* text;
        const char* json;
    };
    // Offsets are subtracted to reach UTC. For example, 01:30 at +02:30 is 23:00 on the day
    // before, and 23:59:59 at -23:59 moves forward to 23:58:59 on the next day. A fraction of .1
    // pads to three digits (.100). Seven digits pad to nine. Digits past the ninth are dropped,
    // not rounded.
    const Case cases[] = {
        { "2024-05-01T10:00:00Z", "2024-05-01T10:00:00Z" },
        { "2024-05-01t10:00:00z", "2024-05-01T10:00:00Z" },
        { "2024-05-01 10:00:00+00:00", "2024-05-01T10:00:00Z" },
        { "2024-05-01T10:00:00-00:00", "2024-05-01T10:00:00Z" },
        { "2024-05-01T01:30:00+02:30", "2024-04-30T23:00:00Z" },
        { "2023-12-31T20:00:00-05:00", "2024-01-01T01:00:00Z" },
        { "2024-02-29T23:59:59-23:59", "2024-03-01T23:58:59Z" },
        { "1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z" },
        { "1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500Z" },
        { "0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z" },
        { "9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z" },
        // Fraction digits: 3, 6 or 9 when not zero; extra digits beyond nanoseconds are dropped.
        { "2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00Z" },
        { "2024-05-01T10:00:00.1Z", "2024-05-01T10:00:00.100Z" },
        { "2024-05-01T10:00:00.123456Z", "2024-05-01T10:00:00.123456Z" },
        { "2024-05-01T10:00:00.1234567Z", "2024-05-01T10:00:00.123456700Z" },
        { "2024-05-01T10:00:00.000000001Z", "2024-05-01T10:00:00.000000001Z" },
        { "2024-05-01T10:00:00.1234567899999Z", "2024-05-01T10:00:00.123456789Z" },
    };
    for (const auto& c : cases) {
        auto t = Timestamp::parse_rfc3339(c.text);
        // ASSERT stops the test at the first case that fails to parse, because the next line
        // dereferences t.
        ASSERT_TRUE(t) << c.text << ": " << t.error();
        EXPECT_EQ(t->to_json_text(), c.json) << c.text;
    }
    // A fraction of 1.25 s is split into 1 whole second and 250,000,000 nanoseconds.
    EXPECT_EQ(Timestamp::parse_rfc3339("1970-01-01T00:00:01.25+00:00")->seconds, 1);
    EXPECT_EQ(Timestamp::parse_rfc3339("1970-01-01T00:00:01.25+00:00")->nanos, 250'000'000u);
}

TEST(Timestamp, RefusesMalformed)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // The range is checked after the offset is applied. 0000-01-01T00:00 at +00:01 would fall in
    // year -1, and 9999-12-31T23:59:59 at -00:01 would fall in year 10000, so both are refused
    // even though each field is valid. A missing zone, a missing time or an empty string is
    // reported as premature end of input, not as an invalid character.
    const Case cases[] = {
        { "", "premature end of input" },
        { "2024-05-01", "premature end of input" },
        { "2024-05-01T10:00:00", "premature end of input" },
        { "2024-05-01T10:00Z", "input contains invalid characters" },
        { "2024-5-01T10:00:00Z", "input contains invalid characters" },
        { "2024-05-01X10:00:00Z", "input contains invalid characters" },
        { "2024-05-01T10:00:00.Z", "input contains invalid characters" },
        { "2024-05-01T10:00:00+0200", "input contains invalid characters" },
        { "2024-05-01T10:00:00Z ", "trailing input" },
        { "2024-13-01T10:00:00Z", "input is out of range" },
        { "2023-02-29T10:00:00Z", "input is out of range" },
        { "2024-04-31T10:00:00Z", "input is out of range" },
        { "2024-05-01T24:00:00Z", "input is out of range" },
        { "2024-05-01T10:60:00Z", "input is out of range" },
        { "2024-05-01T10:00:60Z", "input is out of range" },
        { "2024-05-01T10:00:00+24:00", "input is out of range" },
        { "0000-01-01T00:00:00+00:01", "input is out of range" },
        { "9999-12-31T23:59:59-00:01", "input is out of range" },
    };
    for (const auto& c : cases) {
        auto t = Timestamp::parse_rfc3339(c.text);
        ASSERT_FALSE(t) << c.text;
        EXPECT_EQ(t.error(), c.error) << c.text;
    }
}

TEST(Timestamp, DatabaseFormAndOrder)
{
    // 1714557600 is 1704067200 (2024-01-01) plus 121 days and 10 hours, which gives
    // 2024-05-01T10:00:00. 120,000,000 ns prints as .120.
    const Timestamp t { 1714557600, 120'000'000 };
    EXPECT_EQ(t.to_json_text(), "2024-05-01T10:00:00.120Z");
    EXPECT_EQ(t.to_db_text(), "2024-05-01T10:00:00.120+00:00");
    // Timestamps that share their seconds are ordered by their nanoseconds.
    EXPECT_LT((Timestamp { 5, 0 }), (Timestamp { 5, 1 }));

    // Years outside 0000..9999 (never read back, but written): at least four digits, a sign before negative ones.
    EXPECT_EQ((Timestamp { -62198755200, 0 }).to_json_text(), "-0001-01-01T00:00:00Z");
    // Seven nanoseconds need the nine-digit fraction, .000000007.
    EXPECT_EQ((Timestamp { 253407488461, 7 }).to_json_text(), "10000-03-01T01:01:01.000000007Z");

    const Timestamp now = Timestamp::now();
    EXPECT_LT(now.nanos, 1'000'000'000u);
    // Both text forms must parse back to the exact value, so neither may lose nanoseconds.
    EXPECT_EQ(Timestamp::parse_rfc3339(now.to_json_text()), now);
    EXPECT_EQ(Timestamp::parse_rfc3339(now.to_db_text()), now);
}

} // namespace
