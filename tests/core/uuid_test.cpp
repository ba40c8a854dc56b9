/*
 * Checks that Uuid::parse accepts the lowercase, uppercase, brace-wrapped and urn:uuid: spellings
 * of one value and writes them all back as one lowercase hyphenated form. It also checks that bad
 * input gets its exact error message, and that Uuid::random yields version-4 values that parse
 * back to themselves.
 */
#include "core/uuid.hpp"

#include <gtest/gtest.h>

using reelmint::Uuid;

namespace {

TEST(Uuid, AcceptedSpellings)
{
    const char* spellings[] = {
        "67e55044-10b1-426f-9247-bb680e5fe0c8",
        "67E55044-10B1-426F-9247-BB680E5FE0C8",
        "67e5504410b1426f9247bb680e5fe0c8",
        "67E5504410b1426F9247BB680E5FE0C8",
        "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
        "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
    };
    for (const char* s : spellings) {
        auto id = Uuid::parse(s);
        ASSERT_TRUE(id) << s << ": " << id.error();
        // Every accepted spelling, whatever its case or wrapping, must print as the same lowercase
        // 8-4-4-4-12 text.
        EXPECT_EQ(id->to_string(), "67e55044-10b1-426f-9247-bb680e5fe0c8") << s;
    }
}

TEST(Uuid, RefusedSpellings)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // Character positions in the messages count from 1 and include the prefix. The x in the urn
    // case is at 45, which is 9 prefix characters plus 36. Braces are accepted only around the
    // hyphenated form, and the urn:uuid: prefix must be lowercase. Length is counted in hex digits
    // only when there are no hyphens. With hyphens, groups are checked by count and then by
    // length.
    const Case cases[] = {
        { "", "invalid length: expected 32 hexadecimal digits, found 0" },
        { "67e5504410b1426f9247bb680e5fe0c", "invalid length: expected 32 hexadecimal digits, found 31" },
        { "67e55044-10b1-426f-9247-bb680e5fe0c8a", "invalid group length in group 5: expected 12, found 13" },
        { "67e5504-410b1-426f-9247-bb680e5fe0c8", "invalid group length in group 1: expected 8, found 7" },
        { "67e55044-10b1-426f-9247bb680e5fe0c8", "invalid group count: expected 5, found 4" },
        { "67e55044-10b1-426f-9247-bb68-0e5fe0c8", "invalid group count: expected 5, found 6" },
        { "g7e55044-10b1-426f-9247-bb680e5fe0c8",
            "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `g` at 1" },
        { "{67e55044-10b1-426f-9247-bb680e5fe0c8", "invalid format: a UUID in braces must end with `}`" },
        { "{67e5504410b1426f9247bb680e5fe0c8}",
            "invalid format: expected the hyphenated form 8-4-4-4-12 after the prefix" },
        { "URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8",
            "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `U` at 1" },
        { " 67e55044-10b1-426f-9247-bb680e5fe0c8",
            "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found ` ` at 1" },
        { "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0cx",
            "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `x` at 45" },
    };
    for (const auto& c : cases) {
        auto id = Uuid::parse(c.text);
        // ASSERT stops at the first case that parses, because the next line reads the error.
        ASSERT_FALSE(id) << c.text;
        EXPECT_EQ(id.error(), c.error) << c.text;
    }
}

TEST(Uuid, RandomIsVersion4AndDistinct)
{
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    EXPECT_NE(a, b);
    const std::string text = a.to_string();
    ASSERT_EQ(text.size(), 36u);
    // In the 36-character text, offset 14 holds the version digit and offset 19 holds the variant
    // digit, which for this variant is one of 8, 9, a or b.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
    EXPECT_EQ(Uuid::parse(text), a);
}

} // namespace
