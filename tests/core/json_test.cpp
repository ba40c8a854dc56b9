/*
 * Tests the reelmint::json reader and writer. parse turns text into a Value whose Data variant
 * keeps unsigned, signed, big and floating numbers apart, keeps object members in order with their
 * end positions, and reports failures as a message with a line and column. to_string,
 * append_quoted and the chained Writer turn values back into compact text. Several tests feed
 * written text back into parse, so reading and writing are checked against each other.
 */
#include "core/json.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace reelmint::json;

namespace {

// Builds n opening brackets followed by n closing ones, an array nested n deep; depth(2) gives
// "[[]]".
std::string depth(std::size_t n)
{
    return std::string(n, '[') + std::string(n, ']');
}

// Gives the error text of a failing parse, or "<parsed>" when parsing succeeds, so each failure
// case is a single string comparison.
std::string parse_error(std::string_view text, DuplicateKeys dup = DuplicateKeys::Keep)
{
    auto r = parse(text, dup);
    return r ? std::string("<parsed>") : r.error();
}

TEST(JsonParse, Scalars)
{
    EXPECT_EQ(*parse("null"), Value(nullptr));
    EXPECT_EQ(*parse(" true "), Value(true));
    EXPECT_EQ(*parse("false"), Value(false));
    // Every short escape is read, including "\/", which becomes a plain slash.
    EXPECT_EQ(*parse(R"("a\"b\\c\/d\b\f\n\r\t")"), Value("a\"b\\c/d\b\f\n\r\t"));
    EXPECT_EQ(*parse(R"("\u00e9\u20AC\ud83d\ude00")"), Value("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
    // Raw bytes that are already valid UTF-8 pass through as they are.
    EXPECT_EQ(*parse("\"\xC3\xA9\xF0\x9F\x98\x80\""), Value("\xC3\xA9\xF0\x9F\x98\x80"));
    // An escaped zero stays in the string as one byte; the value keeps its length and is not cut
    // at the zero.
    EXPECT_EQ(*parse(R"("\u0000")"), Value(std::string(1, '\0')));
}

TEST(JsonParse, NumberKinds)
{
    auto data = [](std::string_view text) { return parse(text)->data(); };
    EXPECT_EQ(data("0"), Value::Data(std::uint64_t { 0 }));
    EXPECT_EQ(data("18446744073709551615"), Value::Data(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(data("-1"), Value::Data(std::int64_t { -1 }));
    // The most negative int64 still fits as a signed integer; one below it, as the case further
    // down shows, no longer does.
    EXPECT_EQ(data("-9223372036854775808"), Value::Data(std::numeric_limits<std::int64_t>::min()));
    // A value built in code holds a non-negative integer the way the reader does.
    EXPECT_EQ(Value(5).data(), Value::Data(std::uint64_t { 5 }));
    EXPECT_EQ(Value(-5).data(), Value::Data(std::int64_t { -5 }));
    // Integers beyond both ranges keep their text (so a reader can still call them integers) and write it back.
    EXPECT_EQ(data("18446744073709551616"), Value::Data(BigInteger { "18446744073709551616" }));
    EXPECT_EQ(data("-9223372036854775809"), Value::Data(BigInteger { "-9223372036854775809" }));
    // The big integer is written back from its digits, while "-0" was read as a double and so is
    // written with a point.
    EXPECT_EQ(to_string(*parse("[100000000000000000000000,-0]")), "[100000000000000000000000,-0.0]");
    EXPECT_EQ(data("2.0"), Value::Data(2.0));
    EXPECT_EQ(data("1e2"), Value::Data(100.0));
    EXPECT_EQ(data("1E-2"), Value::Data(0.01));
    EXPECT_EQ(data("-2.5e+3"), Value::Data(-2500.0));
    EXPECT_EQ(data("0.1"), Value::Data(0.1));
    // Read as an integer, "-0" would lose its sign, so it is read as a double whose sign bit is
    // set.
    const Value negative_zero = *parse("-0");
    ASSERT_TRUE(std::holds_alternative<double>(negative_zero.data()));
    EXPECT_TRUE(std::signbit(std::get<double>(negative_zero.data())));
    // Too small for a double reads as zero; too large is refused.
    EXPECT_EQ(data("1e-400"), Value::Data(0.0));
    // The column names the first character of the number: 1 at the start of the text, 2 after the
    // opening bracket.
    EXPECT_EQ(parse_error("1e400"), "number out of range at line 1 column 1");
    EXPECT_EQ(parse_error("[-123.4e99999]"), "number out of range at line 1 column 2");
}

TEST(JsonParse, ContainersKeepOrderAndDuplicates)
{
    // With the default Keep, both "b" members stay in the order they were read.
    const Value v = *parse(R"({"b":1,"a":[1,"x",null,{}],"b":2})");
    const Object& members = *v.as_object();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].key, "b");
    EXPECT_EQ(members[1].key, "a");
    EXPECT_EQ(members[2].key, "b");
    EXPECT_EQ(*v.find("b"), Value(1)) << "find gives the first member";
    EXPECT_EQ(v.find("zzz"), nullptr);
    EXPECT_EQ(Value(1).find("a"), nullptr);

    // LastWins keeps a repeated key where it first appeared but gives it the last value, so "b"
    // stays first and holds {"c":2}.
    const Value last = *parse(R"({"b":1,"a":true,"b":{"c":2},"a":false})", DuplicateKeys::LastWins);
    EXPECT_EQ(to_string(last), R"({"b":{"c":2},"a":false})");
}

TEST(JsonParse, Positions)
{
    const Value v = *parse("{\n  \"id\": \"x\",\n  \"n\": [1, 22]\n}");
    const Object& members = *v.as_object();
    EXPECT_EQ(v.end(), (Position { 4, 1 }));
    EXPECT_EQ(members[0].key_end, (Position { 2, 6 }));
    EXPECT_EQ(members[0].value.end(), (Position { 2, 11 }));
    EXPECT_EQ(members[1].key_end, (Position { 3, 5 }));
    EXPECT_EQ(members[1].value.end(), (Position { 3, 14 }));
    EXPECT_EQ((*members[1].value.as_array())[1].end(), (Position { 3, 13 }));
    // Leading spaces are counted, so "true" takes columns 3 to 6.
    EXPECT_EQ(parse("  true")->end(), (Position { 1, 6 }));
}

TEST(JsonParse, Failures)
{
    struct Case {
        std::string text;
        std::string error;
    };
    // The column points at the offending character; at an early end it points at the last
    // character read, which is 0 for empty text. "[1,]" points at the bracket in column 4.
    // Comments, a leading byte-order mark, NaN, a plus sign and malformed raw UTF-8 are all
    // refused.
    const Case cases[] = {
        { "", "EOF while parsing a value at line 1 column 0" },
        { "   \n  ", "EOF while parsing a value at line 2 column 2" },
        { "[1,]", "trailing comma at line 1 column 4" },
        { R"({"a":1,})", "trailing comma at line 1 column 8" },
        { "[1 2]", "expected `,` or `]` at line 1 column 4" },
        { R"({"a" 1})", "expected `:` at line 1 column 6" },
        { R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8" },
        { "{a:1}", "key must be a string at line 1 column 2" },
        { "[1", "EOF while parsing a list at line 1 column 2" },
        { R"({"a":1)", "EOF while parsing an object at line 1 column 6" },
        { "\"abc", "EOF while parsing a string at line 1 column 4" },
        { "1 2", "trailing characters at line 1 column 3" },
        { "{}\n\n  x", "trailing characters at line 3 column 3" },
        { "01", "invalid number at line 1 column 2" },
        { "-", "EOF while parsing a value at line 1 column 1" },
        { "-a", "invalid number at line 1 column 2" },
        { "1.", "EOF while parsing a value at line 1 column 2" },
        { "1.e5", "invalid number at line 1 column 3" },
        { "1e", "EOF while parsing a value at line 1 column 2" },
        { "+1", "expected value at line 1 column 1" },
        { ".5", "expected value at line 1 column 1" },
        { "NaN", "expected value at line 1 column 1" },
        { "tru", "EOF while parsing a value at line 1 column 3" },
        { "nul1", "expected ident at line 1 column 4" },
        { "// c\n1", "expected value at line 1 column 1" },
        { "[1]/*c*/", "trailing characters at line 1 column 4" },
        { "\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3" },
        { R"("\x")", "invalid escape at line 1 column 3" },
        { R"("\u12G4")", "invalid escape at line 1 column 6" },
        { R"("\ud800")", "unexpected end of hex escape at line 1 column 7" },
        { R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13" },
        { R"("\udc00")", "lone trailing surrogate in hex escape at line 1 column 7" },
        { "\"\xFF\"", "invalid unicode code point at line 1 column 2" },
        { "\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2" }, // overlong
        { "\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2" }, // encoded surrogate
        { "\"\xE2\x82\"", "invalid unicode code point at line 1 column 2" }, // cut short
        { "\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2" }, // beyond U+10FFFF
        { "\xEF\xBB\xBF{}", "expected value at line 1 column 1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonParse, DepthLimit)
{
    // Exactly kMaxDepth levels of nesting still parse.
    EXPECT_TRUE(parse(depth(kMaxDepth)).has_value());
    EXPECT_EQ(parse_error(depth(kMaxDepth + 1)), "recursion limit exceeded at line 1 column 129");
    // Objects count toward the same limit as arrays. kMaxDepth nested objects parse, but an array
    // inside them adds one more level and is refused.
    std::string objects;
    for (std::size_t i = 0; i < kMaxDepth; ++i)
        objects += "{\"a\":";
    EXPECT_TRUE(parse(objects + "1" + std::string(kMaxDepth, '}')).has_value());
    EXPECT_FALSE(parse(objects + "[1]" + std::string(kMaxDepth, '}')).has_value());
    // Far deeper than any stack would allow for a recursive reader: refused, not crashed.
    EXPECT_EQ(parse_error(std::string(1'000'000, '[')), "recursion limit exceeded at line 1 column 129");
}

TEST(JsonWrite, Escapes)
{
    std::string out;
    append_quoted(out, "q\" b\\ s/ \b\f\n\r\t \x01\x1f\x7f \xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(out, "\"q\\\" b\\\\ s/ \\b\\f\\n\\r\\t \\u0001\\u001f\x7f \xC3\xA9 \xE2\x82\xAC\"");
}

// Strings are scanned eight bytes at a time: a byte that needs an escape is found wherever it falls in, or after,
// a block, in values and keys alike.
TEST(JsonWrite, EscapesAtEveryPlace)
{
    // Escapes one byte at a time. It handles only the short forms that the specials below need,
    // because \b, \f, \r and \t never appear in these inputs.
    const auto reference = [](std::string_view s) {
        std::string out = "\"";
        for (const char c : s) {
            const auto b = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\')
                out += std::string("\\") + c;
            else if (c == '\n')
                out += "\\n";
            else if (b < 0x20)
                out += fmt::format("\\u{:04x}", b);
            else
                out += c;
        }
        return out + "\"";
    };
    // Each special is placed at every position in strings of 1 to 20 bytes, so it lands in the
    // first or second eight-byte block or in the short tail after them.
    for (const char special : { '"', '\\', '\n', '\x01', '\x1f' }) {
        for (std::size_t length = 1; length <= 20; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string text(length, 'x');
                text[at] = special;
                if (at + 1 < length)
                    text[at + 1] = '\x7f'; // never escaped, and next to one that is
                std::string out;
                append_quoted(out, text);
                EXPECT_EQ(out, reference(text)) << length << " " << at;
                Writer w;
                // The same text written as a Writer key must be escaped the same way as by
                // append_quoted.
                w.begin_object().key(text).null().end_object();
                EXPECT_EQ(w.str(), "{" + reference(text) + ":null}") << length << " " << at;
            }
        }
    }
    std::string out;
    // An empty view adds just two quotes, and the long run needs no escapes, so the combined
    // output reads as three quotes, the run and a closing quote.
    append_quoted(out, std::string_view {});
    append_quoted(out, std::string(100, 'y'));
    EXPECT_EQ(out, "\"\"\"" + std::string(100, 'y') + "\"");
}

TEST(JsonWrite, CompactValues)
{
    // Whitespace between tokens is dropped. 2.0 keeps its point, 1e16 gets an exponent, and NaN,
    // which JSON cannot hold, is written as null.
    const Value v = *parse(R"( { "a" : [ 1 , -2 , 2.0 , 1e16, 0.5, null , true ] , "b" : { } , "c" : [ ] } )");
    EXPECT_EQ(to_string(v), R"({"a":[1,-2,2.0,1e+16,0.5,null,true],"b":{},"c":[]})");
    EXPECT_EQ(to_string(Value(std::numeric_limits<double>::quiet_NaN())), "null");
    EXPECT_EQ(to_string(Value(-0.0)), "-0.0");
}

TEST(JsonWrite, Writer)
{
    // The Writer puts in commas and colons by itself. raw inserts its text unchanged, value writes
    // a whole parsed Value, and f32 writes the float's own shortest digits, 29.97.
    Writer w;
    w.begin_object()
        .key("id")
        .string("x\"y")
        .key("n")
        .u64(18446744073709551615u)
        .key("i")
        .i64(-5)
        .key("f")
        .f32(29.97f)
        .key("d")
        .f64(100.0)
        .key("none")
        .null()
        .key("list")
        .begin_array()
        .boolean(true)
        .begin_object()
        .end_object()
        .begin_array()
        .end_array()
        .raw(R"({"k":1})")
        .end_array()
        .key("v")
        .value(*parse("[1,{\"a\":null}]"))
        .end_object();
    EXPECT_EQ(w.str(),
        R"({"id":"x\"y","n":18446744073709551615,"i":-5,"f":29.97,"d":100.0,"none":null,"list":[true,{},[],{"k":1}],"v":[1,{"a":null}]})");
}

// The writer places pieces of every length into room it grows itself: each piece must land whole, whatever its
// length and wherever the room runs out, and the text must stay right when it is read midway and written on.
TEST(JsonWrite, PiecesOfEveryLengthAcrossGrowth)
{
    // Each length from 0 to 300 adds a string, a raw number, an unsigned integer and a negative
    // integer. expected is built alongside them with append_quoted and std::to_string.
    Writer w;
    std::string expected = "[";
    w.begin_array();
    for (std::size_t length = 0; length <= 300; ++length) {
        std::string piece(length, ' ');
        for (std::size_t i = 0; i < length; ++i)
            piece[i] = static_cast<char>('a' + (i * 7 + length) % 26);
        // Lengths 3, 8, 13 and so on put a quote in the middle, so escapes also happen while the
        // buffer grows.
        if (length % 5 == 3)
            piece[length / 2] = '"';
        w.string(piece).raw(std::to_string(length)).u64(length * 1'000'003ULL).i64(-static_cast<std::int64_t>(length));
        std::string quoted;
        append_quoted(quoted, piece);
        expected += (length == 0 ? "" : ",") + quoted + "," + std::to_string(length) + ","
            + std::to_string(length * 1'000'003ULL) + "," + std::to_string(-static_cast<std::int64_t>(length));
        // str() is read at lengths 0, 64, 128, 192 and 256, and writing goes on afterwards, so
        // reading must leave the buffer whole.
        if (length % 64 == 0) {
            ASSERT_EQ(w.str(), expected) << length;
        }
    }
    // A tab inside a key and the longest signed number come last, after all the growth.
    w.begin_object().key(std::string("run\ttime")).i64(std::numeric_limits<std::int64_t>::min()).end_object();
    w.end_array();
    expected += R"(,{"run\ttime":-9223372036854775808}])";
    EXPECT_EQ(w.str(), expected);
    const std::string taken = w.take();
    EXPECT_EQ(taken, expected);

    // A writer taken from starts over.
    w.begin_array().end_array();
    EXPECT_EQ(w.str(), "[]");
}

TEST(JsonWrite, RoundTrip)
{
    const char* texts[] = {
        R"({"a":[1,2.5,-3,"\u0001\n\"x\\"],"b":{"c":null,"d":false},"e":1.7976931348623157e+308,"f":5e-324})",
        R"([0.1,0.30000000000000004,123456789012345680000.0,-0.0])",
    };
    for (const char* t : texts) {
        const Value v = *parse(t);
        // Parsing the written text must give an equal value, and writing that value again must
        // give the same text, so the output is stable after one pass.
        const Value again = *parse(to_string(v));
        EXPECT_EQ(v, again) << t;
        EXPECT_EQ(to_string(again), to_string(v));
    }
}

} // namespace
