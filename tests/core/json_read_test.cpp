/*
 * Exercises the JSON readers. Field tables fill a record from an object or from a positional
 * array, and scalar readers check type and range separately. Enums read from a name or a
 * single-key map, tagged variants pick their shape by a "type" member or a leading tag, and lists
 * read each element in turn. Errors from stored text end with a line and column; errors on a
 * command argument carry none, with an element index where a list needs one. Clip and Mode are
 * small test types for the readers to fill.
 */
#include "core/json_read.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

using namespace reelmint;
using namespace reelmint::json;

namespace {

enum class Container { Mp4, Mkv, Mov, Webm };
// The tests pair each name with the Container enumerator at the same position; lookup is
// case-sensitive, since "MP4" is refused.
constexpr std::array<std::string_view, 4> kContainers { "mp4", "mkv", "mov", "webm" };

// count starts at 7 and container at Mp4, so a field that is not read keeps a visible initial
// value.
struct Clip {
    std::string name;
    std::optional<double> start;
    std::uint32_t count = 7;
    Container container = Container::Mp4;
};

// Each field reader reads one member into out and passes any failure on unchanged. An empty result
// means success.
ReadResult<void> read_name(const Value& v, const ReadContext& ctx, Clip& out)
{
    auto r = read_string(v, ctx);
    if (!r)
        return ReadFailure(r.error());
    out.name = *r;
    return {};
}

ReadResult<void> read_start(const Value& v, const ReadContext& ctx, Clip& out)
{
    // read_optional turns a JSON null into an empty optional and reads anything else with
    // read_f64.
    auto r = read_optional(v, ctx, read_f64);
    if (!r)
        return ReadFailure(r.error());
    out.start = *r;
    return {};
}

ReadResult<void> read_count(const Value& v, const ReadContext& ctx, Clip& out)
{
    auto r = read_u32(v, ctx);
    if (!r)
        return ReadFailure(r.error());
    out.count = *r;
    return {};
}

ReadResult<void> read_container(const Value& v, const ReadContext& ctx, Clip& out)
{
    auto r = read_enum<Container>(v, kContainers, "enum Container", ctx);
    if (!r)
        return ReadFailure(r.error());
    out.container = *r;
    return {};
}

// Table order sets the array positions, so the array form of Clip has 4 elements. A missing
// Required field fails with "missing field"; a missing Defaulted field leaves the initial value.
const Field<Clip> kClipFields[] = {
    { "name", Presence::Required, read_name },
    { "start", Presence::Optional, read_start },
    { "count", Presence::Required, read_count },
    { "container", Presence::Defaulted, read_container },
};

ReadResult<Clip> read_clip(const Value& v, const ReadContext& ctx)
{
    // "struct Clip" is the name the error texts use for this record.
    return read_record<Clip>(v, "struct Clip", kClipFields, ctx);
}

// Error text of reading `text` as a Clip (from stored text, so with positions).
std::string clip_error(std::string_view text)
{
    // A successful read is mapped to "<read>", so a test that expects an error text fails with a
    // visible difference.
    auto r = read_text(text, read_clip);
    return r ? std::string("<read>") : r.error();
}

// Error text of reading `text` parsed as a command argument (no positions).
template <typename F> std::string argument_error(std::string_view text, F&& read)
{
    // The text is parsed as command arguments are, with later duplicate keys winning, then read
    // with Source::Argument.
    auto v = parse(text, DuplicateKeys::LastWins);
    EXPECT_TRUE(v.has_value()) << text;
    auto r = read(*v, ReadContext { Source::Argument });
    return r ? std::string("<read>") : r.error().text();
}

TEST(JsonRead, RecordFromObject)
{
    // The unknown "comment" member is skipped, member order does not matter, and a null start
    // reads as empty.
    auto clip = read_text(R"({"count":3,"comment":{"x":[1,2]},"start":null,"name":"a","container":"mkv"})", read_clip);
    ASSERT_TRUE(clip) << clip.error();
    EXPECT_EQ(clip->name, "a");
    EXPECT_FALSE(clip->start.has_value());
    EXPECT_EQ(clip->count, 3u);
    EXPECT_EQ(clip->container, Container::Mkv);

    clip = read_text(R"({"name":"b","count":0,"start":2})", read_clip);
    ASSERT_TRUE(clip) << clip.error();
    EXPECT_EQ(clip->start, 2.0);
    EXPECT_EQ(clip->container, Container::Mp4) << "a defaulted field keeps its initial value";
}

TEST(JsonRead, RecordFromArray)
{
    // The array form fills the fields by position, in table order.
    auto clip = read_text(R"(["a", 1.5, 4, "webm"])", read_clip);
    ASSERT_TRUE(clip) << clip.error();
    EXPECT_EQ(clip->start, 1.5);
    EXPECT_EQ(clip->container, Container::Webm);
    // A shorter array that stops before the Defaulted container is accepted.
    clip = read_text(R"(["a", null, 4])", read_clip);
    ASSERT_TRUE(clip) << clip.error();
    EXPECT_EQ(clip->container, Container::Mp4);

    // Column 5 is the closing bracket of ["a"], and in the five-element case column 24 is its
    // closing bracket: the length is judged there.
    EXPECT_EQ(clip_error(R"(["a"])"), "invalid length 1, expected struct Clip with 4 elements at line 1 column 5");
    EXPECT_EQ(clip_error(R"(["a", null, 1, "mp4", 5])"),
        "invalid length 5, expected struct Clip with 4 elements at line 1 column 24");
}

TEST(JsonRead, RecordFailures)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        { R"({"name":"a"})", "missing field `count` at line 1 column 12" },
        { "{\"name\":\"a\",\n\"count\":1,\n  \"name\":\"b\"}", "duplicate field `name` at line 3 column 8" },
        { R"({"name":"a","count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 22" },
        { R"({"name":"a","count":4294967296})",
            "invalid value: integer `4294967296`, expected u32 at line 1 column 30" },
        { R"({"name":"a","count":2.0})", "invalid type: floating point `2.0`, expected u32 at line 1 column 23" },
        { R"({"name":"a","count":2e0})", "invalid type: floating point `2.0`, expected u32 at line 1 column 23" },
        { R"({"name":"a","count":"2"})", "invalid type: string \"2\", expected u32 at line 1 column 23" },
        { R"({"name":5,"count":1})", "invalid type: integer `5`, expected a string at line 1 column 9" },
        { R"({"name":"a","count":1,"start":true})", "invalid type: boolean `true`, expected f64 at line 1 column 34" },
        { R"({"name":"a","count":1,"start":[]})", "invalid type: sequence, expected f64 at line 1 column 32" },
        { R"({"name":"a","count":1,"start":{}})", "invalid type: map, expected f64 at line 1 column 32" },
        { R"({"name":null,"count":1})", "invalid type: null, expected a string at line 1 column 12" },
        { R"("clip")", "invalid type: string \"clip\", expected struct Clip at line 1 column 6" },
        { R"({"name":"a","count":1,"container":"MP4"})",
            "unknown variant `MP4`, expected one of `mp4`, `mkv`, `mov`, `webm` at line 1 column 39" },
        { R"({"name":"a","count":1,"container":1})",
            "invalid type: integer `1`, expected enum Container at line 1 column 35" },
        { R"({"name":"a","count":1)", "EOF while parsing an object at line 1 column 21" },
    };
    // Every case is read from stored text, so each error ends with its position.
    for (const auto& c : cases)
        EXPECT_EQ(clip_error(c.text), c.error) << c.text;

    // A command argument has no positions and its keys were already made unique.
    EXPECT_EQ(argument_error(R"({"name":"a"})", read_clip), "missing field `count`");
    // Under LastWins the repeated name is no error, and the last value "b" is the one read.
    auto clip = parse(R"({"name":"a","count":1,"name":"b"})", DuplicateKeys::LastWins);
    auto read = read_clip(*clip, ReadContext { Source::Argument });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, "b");
}

TEST(JsonRead, Scalars)
{
    auto v = [](std::string_view text) { return *parse(text); };
    const ReadContext arg { Source::Argument };
    // 255 is the u8 maximum; 256 on the line below is one past it.
    EXPECT_EQ(*read_u8(v("255"), arg), 255);
    EXPECT_EQ(*read_u8(Value(Value::Data(std::int64_t { 7 })), arg), 7);
    EXPECT_EQ(*read_u32(Value(7), arg), 7u);
    EXPECT_EQ(read_u8(v("256"), arg).error().text(), "invalid value: integer `256`, expected u8");
    EXPECT_EQ(*read_u64(v("18446744073709551615"), arg), 18446744073709551615u);
    // Too large for any integer type is still an integer out of range, whatever the field, never a float.
    EXPECT_EQ(read_u64(v("18446744073709551616"), arg).error().text(),
        "invalid value: integer `18446744073709551616`, expected u64");
    // Read as stored text, the error is placed at column 20, the last digit of the 20-digit
    // number.
    EXPECT_EQ(read_u32(v("99999999999999999999"), ReadContext { Source::Text }).error().text(),
        "invalid value: integer `99999999999999999999`, expected u32 at line 1 column 20");
    EXPECT_EQ(read_u8(v("-99999999999999999999"), arg).error().text(),
        "invalid value: integer `-99999999999999999999`, expected u8");
    // An oversized integer given where a boolean is expected is a type error that still describes
    // it as an integer.
    EXPECT_EQ(read_bool(v("99999999999999999999"), arg).error().text(),
        "invalid type: integer `99999999999999999999`, expected a boolean");
    // The float readers take an integer literal too large for any integer type as its float value.
    EXPECT_EQ(*read_f64(v("100000000000000000000"), arg), 1e20);
    EXPECT_EQ(*read_f32(v("-100000000000000000000"), arg), -1e20f);
    // A negative integer for an unsigned field is a value error, not a type error.
    EXPECT_EQ(read_u64(v("-5"), arg).error().text(), "invalid value: integer `-5`, expected u64");
    EXPECT_EQ(*read_f64(v("2"), arg), 2.0);
    EXPECT_EQ(*read_f64(v("-2"), arg), -2.0);
    EXPECT_EQ(*read_f32(v("29.97"), arg), 29.97f);
    EXPECT_EQ(read_f32(v("\"1\""), arg).error().text(), "invalid type: string \"1\", expected f32");
    EXPECT_EQ(*read_bool(v("false"), arg), false);
    EXPECT_EQ(read_bool(v("0"), arg).error().text(), "invalid type: integer `0`, expected a boolean");
    EXPECT_EQ(*read_string(v(R"("a\"b\\c\n")"), arg), "a\"b\\c\n");
}

TEST(JsonRead, DescribeUnexpected)
{
    EXPECT_EQ(describe_unexpected(*parse(R"("a\"b\\c\n")")), R"(string "a\"b\\c\n")");
    EXPECT_EQ(describe_unexpected(*parse("false")), "boolean `false`");
    EXPECT_EQ(describe_unexpected(*parse("-3")), "integer `-3`");
    EXPECT_EQ(describe_unexpected(*parse("23.0")), "floating point `23.0`");
    EXPECT_EQ(describe_unexpected(*parse("0.5")), "floating point `0.5`");
    // 1e300 is shown written out in full: "1", 300 zeros, then ".0".
    EXPECT_EQ(describe_unexpected(*parse("1e300")), "floating point `1" + std::string(300, '0') + ".0`");
}

TEST(JsonRead, UnitVariants)
{
    const ReadContext arg { Source::Argument };
    auto read
        = [&](std::string_view text) { return read_enum<Container>(*parse(text), kContainers, "enum Container", arg); };
    EXPECT_EQ(*read(R"("mov")"), Container::Mov);
    // The single-key map form names the variant with a null value.
    EXPECT_EQ(*read(R"({"mp4": null})"), Container::Mp4);
    EXPECT_EQ(read(R"("MP4")").error().text(), "unknown variant `MP4`, expected one of `mp4`, `mkv`, `mov`, `webm`");
    EXPECT_EQ(
        read(R"({"MP4": null})").error().text(), "unknown variant `MP4`, expected one of `mp4`, `mkv`, `mov`, `webm`");
    // In the map form the value must be null; a map with two keys is a value error.
    EXPECT_EQ(read(R"({"mp4": 1})").error().text(), "invalid type: integer `1`, expected unit variant");
    EXPECT_EQ(
        read(R"({"mp4": null, "mkv": null})").error().text(), "invalid value: map, expected map with a single key");
    EXPECT_EQ(read("0").error().text(), "invalid type: integer `0`, expected enum Container");

    constexpr std::array<std::string_view, 2> two { "a", "b" };
    constexpr std::array<std::string_view, 1> one { "a" };
    // With two names the expected list reads "`a` or `b`", with one just the name, and with four
    // it reads "one of" with commas.
    EXPECT_EQ(
        read_unit_variant(*parse("\"c\""), two, "", arg).error().text(), "unknown variant `c`, expected `a` or `b`");
    EXPECT_EQ(read_unit_variant(*parse("\"c\""), one, "", arg).error().text(), "unknown variant `c`, expected `a`");
    EXPECT_EQ(
        read_unit_variant(*parse("[]"), one, "", arg).error().text(), "invalid type: sequence, expected string or map");
}

TEST(JsonRead, IdsAndTimes)
{
    const ReadContext text { Source::Text };
    // 32 uppercase hex digits without hyphens are accepted and written back lowercase in
    // hyphenated form.
    auto id = read_uuid(*parse(R"("550E8400E29B41D4A716446655440000")"), text);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->to_string(), "550e8400-e29b-41d4-a716-446655440000");
    EXPECT_EQ(read_uuid(*parse("\n\"nope\""), text).error().text(),
        "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `n` at 1 at "
        "line 2 column 6");
    EXPECT_EQ(read_uuid(*parse("7"), text).error().text(),
        "invalid type: integer `7`, expected a UUID string at line 1 column 1");

    auto t = read_timestamp(*parse(R"("2024-05-01T12:00:00+02:00")"), text);
    ASSERT_TRUE(t);
    // The +02:00 offset is converted, so 12:00 local becomes 10:00Z.
    EXPECT_EQ(t->to_json_text(), "2024-05-01T10:00:00Z");
    EXPECT_EQ(
        read_timestamp(*parse(R"("2024-05-01")"), text).error().text(), "premature end of input at line 1 column 12");
}

// An internally tagged enumeration with one field-less variant and one with fields.
struct Crf {
    std::uint8_t value = 0;
    bool operator==(const Crf&) const = default;
};
struct Copy {
    bool operator==(const Copy&) const = default;
};
using Mode = std::variant<Crf, Copy>;

// std::get<Crf> throws unless out already holds Crf, so this reader depends on the crf factory in
// kModes having built the value first.
ReadResult<void> read_crf_value(const Value& v, const ReadContext& ctx, Mode& out)
{
    auto r = read_u8(v, ctx);
    if (!r)
        return ReadFailure(r.error());
    std::get<Crf>(out).value = *r;
    return {};
}

const Field<Mode> kCrfFields[] = { { "value", Presence::Required, read_crf_value } };
// Each row gives a tag, a name for error texts, a factory for the empty variant, and its field
// table. copy has no fields, so a stray "value" is ignored.
const TaggedVariant<Mode> kModes[] = {
    { "crf", "struct variant Mode::Crf", [] { return Mode(Crf {}); }, kCrfFields },
    { "copy", "", [] { return Mode(Copy {}); }, {} },
};

ReadResult<Mode> read_mode(const Value& v, const ReadContext& ctx)
{
    return read_tagged<Mode>(v, "enum Mode", kModes, ctx);
}

TEST(JsonRead, TaggedVariants)
{
    auto mode = [](std::string_view text) { return read_text(text, read_mode); };
    // The tag may come after the fields in the object form.
    EXPECT_EQ(*mode(R"({"value":23,"type":"crf"})"), Mode(Crf { 23 }));
    EXPECT_EQ(*mode(R"({"type":"copy","value":"ignored"})"), Mode(Copy {}));
    // In the array form the tag comes first and the fields follow by position.
    EXPECT_EQ(*mode(R"(["crf", 20])"), Mode(Crf { 20 }));
    EXPECT_EQ(*mode(R"(["copy"])"), Mode(Copy {}));
    EXPECT_EQ(mode(R"({"value":23})").error(), "missing field `type` at line 1 column 12");
    EXPECT_EQ(mode(R"({"type":"crf"})").error(), "missing field `value` at line 1 column 14");
    EXPECT_EQ(mode(R"({"type":"crf","type":"copy"})").error(), "duplicate field `type` at line 1 column 20");
    EXPECT_EQ(mode(R"({"type":"vbr"})").error(), "unknown variant `vbr`, expected `crf` or `copy` at line 1 column 13");
    // A non-string tag is a type error against "variant identifier".
    EXPECT_EQ(
        mode(R"({"type":1})").error(), "invalid type: integer `1`, expected variant identifier at line 1 column 9");
    EXPECT_EQ(mode(R"({"type":"crf","value":23.0})").error(),
        "invalid type: floating point `23.0`, expected u8 at line 1 column 26");
    // The length counts only the elements after the tag, so ["crf"] is length 0 against the one
    // expected field.
    EXPECT_EQ(mode(R"(["crf"])").error(),
        "invalid length 0, expected struct variant Mode::Crf with 1 element at line 1 column 7");
    EXPECT_EQ(mode("[]").error(), "invalid length 0, expected enum Mode at line 1 column 2");
    EXPECT_EQ(mode("true").error(), "invalid type: boolean `true`, expected enum Mode at line 1 column 4");
}

TEST(JsonRead, Lists)
{
    const ReadContext arg { Source::Argument };
    auto list = read_list(*parse("[1,2,3]"), arg, read_u8);
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (std::vector<std::uint8_t> { 1, 2, 3 }));
    // A command argument has no position: the failing element's index says where instead.
    EXPECT_EQ(
        read_list(*parse("[1,300]"), arg, read_u8).error().text(), "[1]: invalid value: integer `300`, expected u8");
    // From stored text the position replaces the index; column 6 is the last digit of 300.
    EXPECT_EQ(read_list(*parse("[1,300]"), ReadContext { Source::Text }, read_u8).error().text(),
        "invalid value: integer `300`, expected u8 at line 1 column 6");
    // A map where a list is expected is a type error.
    EXPECT_EQ(read_list(*parse("{}"), arg, read_u8).error().text(), "invalid type: map, expected a sequence");
}

} // namespace
