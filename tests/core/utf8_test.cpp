#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace reelmint {
namespace {

// Long ASCII runs are checked a word at a time: what follows such a run, or sits inside one, is still judged
// byte by byte.
TEST(Utf8, SequencesAreJudgedWhereverTheyFallAfterAsciiRuns)
{
    const std::string run8(8, 'a');
    const std::string run13(13, 'b');
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        { "", true }, { run8, true }, { run8 + run13, true }, { run8 + "\xC3\xA9", true },
        { "caf\xC3\xA9" + run13 + "\xE2\x82\xAC" + run8, true }, { run13 + "\xF0\x9F\x8E\xAC", true },
        { run8 + "\xFF", false }, { run13 + "\xFF" + run8, false }, { run8 + "\xC0\xAF" + run8, false }, // overlong
        { run8 + "\xED\xA0\x80" + run8, false }, // surrogate
        { run8 + "\xF4\x90\x80\x80", false }, // past U+10FFFF
        { run8 + "\xE2\x82", false }, // cut short at the end
        { run8 + "\xE2\x82" + run8, false }, // cut short by ASCII
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Utf8, Lossy)
{
    EXPECT_EQ(utf8_lossy("plain"), "plain");
    EXPECT_EQ(utf8_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(utf8_lossy("a\xFF"
                         "b"),
        "a\xEF\xBF\xBD"
        "b");
    EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD") << "a cut sequence is one replacement";
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD") << "surrogates are invalid";
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
    EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x8E\xAC"));
}

} // namespace
} // namespace reelmint
