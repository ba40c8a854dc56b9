/*
 * Tests the text forms of numbers. json_f64 and json_f32 always show a point or an exponent and
 * write NaN and infinities as null. plain drops a trailing ".0" and never uses an exponent.
 * plain_with_point is plain but keeps the point on whole numbers.
 */
#include "core/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace reelmint::numbers;

namespace {

// One double with its expected JSON text and its plain text; plain is set to nullptr where that
// form is not checked.
struct F64Case {
    double value;
    const char* json;
    const char* plain;
};

TEST(Numbers, DoubleForms)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const F64Case cases[] = {
        { 5.0, "5.0", "5" },
        { 2.5, "2.5", "2.5" },
        { 0.1, "0.1", "0.1" },
        { 0.25, "0.25", "0.25" },
        { 100.0, "100.0", "100" },
        { -3.0, "-3.0", "-3" },
        { 0.0, "0.0", "0" },
        { -0.0, "-0.0", "-0" },
        // Plain notation holds from 1e-5 up to the 1e15 decade.
        { 0.00001, "0.00001", "0.00001" },
        { 0.000012, "0.000012", "0.000012" },
        { 0.0000012, "1.2e-6", "0.0000012" },
        { 0.000001, "1e-6", "0.000001" },
        { 1e15, "1000000000000000.0", "1000000000000000" },
        { 9999999999999998.0, "9999999999999998.0", "9999999999999998" },
        { 1e16, "1e+16", "10000000000000000" },
        { 1.5e20, "1.5e+20", "150000000000000000000" },
        { -1.5e20, "-1.5e+20", "-150000000000000000000" },
        { 123456.789, "123456.789", "123456.789" },
        { 1.7976931348623157e308, "1.7976931348623157e+308", nullptr },
        { 5e-324, "5e-324", nullptr },
        { 0.1 + 0.2, "0.30000000000000004", "0.30000000000000004" },
        { nan, "null", "NaN" },
        { inf, "null", "inf" },
        { -inf, "null", "-inf" },
    };
    for (const auto& c : cases) {
        // json_f64 switches to an exponent at 1e16 and below 1e-5, so 0.0000012 becomes 1.2e-6.
        EXPECT_EQ(json_f64(c.value), c.json) << c.json;
        if (c.plain != nullptr) {
            // Plain writes 1.5e20 out as 21 digits, where the JSON form uses an exponent.
            EXPECT_EQ(plain(c.value), c.plain) << c.plain;
        }
    }
    // Plain never switches to an exponent, however small.
    EXPECT_EQ(plain(1e-10), "0.0000000001");
}

TEST(Numbers, FloatForms)
{
    struct Case {
        float value;
        const char* json;
        const char* plain;
    };
    // Floats get their own shortest digits and switch to an exponent sooner than doubles: 1e12f
    // stays plain but 1e13f does not, and 1e-7f already takes an exponent.
    const Case cases[] = {
        { 29.97f, "29.97", "29.97" },
        { 23.976f, "23.976", "23.976" },
        { 0.1f, "0.1", "0.1" },
        { 1.0f, "1.0", "1" },
        { -0.0f, "-0.0", "-0" },
        { 1e12f, "1000000000000.0", "1000000000000" },
        { 1e13f, "1e+13", "10000000000000" },
        { 1e-6f, "0.000001", "0.000001" },
        { 1e-7f, "1e-7", "0.0000001" },
        { 1.5e-7f, "1.5e-7", "0.00000015" },
        { std::numeric_limits<float>::quiet_NaN(), "null", "NaN" },
        { -std::numeric_limits<float>::infinity(), "null", "-inf" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_f32(c.value), c.json) << c.json;
        EXPECT_EQ(plain(c.value), c.plain) << c.plain;
    }
}

TEST(Numbers, PlainWithPoint)
{
    EXPECT_EQ(plain_with_point(23.0), "23.0");
    EXPECT_EQ(plain_with_point(2.5), "2.5");
    // 1e16, which gets an exponent in JSON, is spelled out in full with ".0" added.
    EXPECT_EQ(plain_with_point(1e16), "10000000000000000.0");
    EXPECT_EQ(plain_with_point(-0.0), "-0.0");
    EXPECT_EQ(plain_with_point(std::nan("")), "NaN");
    EXPECT_EQ(plain_with_point(-std::numeric_limits<double>::infinity()), "-inf");
}

} // namespace
