/*
 * Tests the JSON reader and writer for encoding presets against the sample preset and its compact
 * text. Writing gives one canonical text: members in a fixed order, absent optionals as null, ids
 * lower-case and hyphenated, and floats in short form with .0 on whole values.
 * read_encoding_preset parses stored text and reports failures with a line and column. read_arg
 * parses first and hands the value to read_encoding_preset_arg, whose failures carry a dotted
 * member path instead. Both accept objects with members in any order, or arrays holding the fields
 * by position, and most cases alter one fragment of the sample text through replaced.
 */
#include "model/preset.hpp"

#include "model/sample_preset.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace reelmint::model {
namespace {

using testing::kSamplePresetText;
using testing::replaced;
using testing::sample_preset;

// Reads the way a command argument arrives: the text is first parsed into a json::Value, where a
// repeated key keeps its last value, and only then read as a preset, so failures carry no
// position. A parse failure is returned as an error rather than asserted, so callers compare every
// message the same way.
std::expected<EncodingPreset, std::string> read_arg(std::string_view text)
{
    auto value = json::parse(text, json::DuplicateKeys::LastWins);
    if (!value)
        return std::unexpected("test input does not parse: " + value.error());
    return read_encoding_preset_arg(*value);
}

// 1-based column of the last character of the first `fragment` in a one-line text.
std::size_t end_column(std::string_view text, std::string_view fragment)
{
    // For example, a five-character fragment found at index 12 gives 17: index 12 is column 13,
    // and its last character sits four columns further on.
    return text.find(fragment) + fragment.size();
}

TEST(PresetJson, WritesEveryMemberInOrder)
{
    // Compares the whole text, so member order, spacing and number forms are all fixed by
    // kSamplePresetText.
    EXPECT_EQ(write_encoding_preset(sample_preset()), kSamplePresetText);
}

// Stored forms must survive read → write unchanged, byte for byte, for every variant and enumeration.
TEST(PresetJson, CanonicalTextsRoundTripByteForByte)
{
    // Together these cover what the sample leaves out: custom and original resolution, original
    // frame rate, two-pass and bitrate quality, forced and disabled acceleration, a null speed
    // preset, every fit mode and container, copy and none audio codecs, a hitExactly size target,
    // the largest u32 bitrate, and a name that needs escapes.
    const std::string texts[] = {
        std::string(kSamplePresetText),
        R"({"id":"00000000-0000-0000-0000-000000000001","name":"Archive","isBuiltin":true,)"
        R"("video":{"codec":"H265","resolution":{"type":"custom","width":1280,"height":720},)"
        R"("framerate":{"type":"original"},"qualityMode":{"type":"twoPass","targetKbps":2500},)"
        R"("hwAcceleration":{"type":"forced","backend":"videoToolbox"},"speedPreset":null,"fitMode":"letterbox"},)"
        R"("audio":{"codec":"opus","bitrateKbps":96,"channels":"mono","sampleRate":null},)"
        R"("container":"mkv","sizeTarget":null})",
        R"({"id":"abcdefab-cdef-abcd-efab-cdefabcdefab","name":"VP9 web","isBuiltin":false,)"
        R"("video":{"codec":"VP9","resolution":{"type":"original"},"framerate":{"type":"fixed","fps":29.97},)"
        R"("qualityMode":{"type":"bitrate","kbps":4000},"hwAcceleration":{"type":"disabled"},)"
        R"("speedPreset":"veryslow","fitMode":"crop"},)"
        R"("audio":{"codec":"copy","bitrateKbps":0,"channels":"original","sampleRate":44100},)"
        R"("container":"webm","sizeTarget":{"maxSizeMb":8,"priority":"hitExactly"}})",
        R"({"id":"ffffffff-ffff-ffff-ffff-ffffffffffff","name":"Say \"hi\"\\ / é\n\t\u001f","isBuiltin":false,)"
        R"("video":{"codec":"ProRes","resolution":{"type":"original"},"framerate":{"type":"fixed","fps":23.976},)"
        R"("qualityMode":{"type":"crf","value":0},"hwAcceleration":{"type":"forced","backend":"amf"},)"
        R"("speedPreset":"ultrafast","fitMode":"squish"},)"
        R"("audio":{"codec":"none","bitrateKbps":4294967295,"channels":"stereo","sampleRate":null},)"
        R"("container":"mov","sizeTarget":null})",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        auto preset = read_encoding_preset(text);
        // ASSERT returns from the whole test on a failed read, because the lines after it
        // dereference the result.
        ASSERT_TRUE(preset) << preset.error();
        const std::string written = write_encoding_preset(*preset);
        EXPECT_EQ(written, text);
        auto again = read_encoding_preset(written);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(*again, *preset);
        EXPECT_EQ(write_encoding_preset(*again), written);
    }
}

TEST(PresetJson, ReadsTheSampleIntoItsFields)
{
    // The reverse of WritesEveryMemberInOrder: the sample text must read back into exactly the
    // fields sample_preset sets.
    auto preset = read_encoding_preset(kSamplePresetText);
    ASSERT_TRUE(preset) << preset.error();
    EXPECT_EQ(*preset, sample_preset());
}

TEST(PresetJson, MembersInAnyOrderWithUnknownOnesSkipped)
{
    // Every member is reordered, an unknown member with nested content is added at the top and
    // another inside resolution, fitMode is an explicit null, and fps is the integer 30. The
    // result must still equal the sample and write back as its canonical text.
    const std::string text
        = R"({"comment":{"nested":[1,2,{"x":null}]},"sizeTarget":{"priority":"underTarget","maxSizeMb":25},)"
          R"("container":"mp4","audio":{"sampleRate":48000,"channels":"stereo","bitrateKbps":128,"codec":"aac"},)"
          R"("video":{"fitMode":null,"speedPreset":"medium","hwAcceleration":{"type":"auto"},)"
          R"("qualityMode":{"value":23,"type":"crf"},"framerate":{"fps":30,"type":"fixed"},)"
          R"("resolution":{"height":1080,"extra":true,"type":"presetHeight"},"codec":"H264"},)"
          R"("isBuiltin":false,"name":"Web 1080p","id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301"})";
    auto preset = read_encoding_preset(text);
    ASSERT_TRUE(preset) << preset.error();
    EXPECT_EQ(*preset, sample_preset());
    EXPECT_EQ(write_encoding_preset(*preset), kSamplePresetText);
}

TEST(PresetJson, MissingOrNullOptionalsReadAsAbsentAndAreWrittenAsNull)
{
    // Each removal takes its leading comma with it, so the text stays valid JSON.
    std::string text = replaced(kSamplePresetText, R"(,"sizeTarget":{"maxSizeMb":25,"priority":"underTarget"})", "");
    text = replaced(text, R"(,"speedPreset":"medium","fitMode":null)", "");
    text = replaced(text, R"(,"sampleRate":48000)", "");
    auto preset = read_encoding_preset(text);
    ASSERT_TRUE(preset) << preset.error();
    EXPECT_FALSE(preset->size_target);
    EXPECT_FALSE(preset->video.speed_preset);
    EXPECT_FALSE(preset->video.fit_mode);
    EXPECT_FALSE(preset->audio.sample_rate);
    // Absent optionals are still written, as null, so the written text always has every member.
    // Reading those nulls back must give the same preset as omitting them did.
    const std::string written = write_encoding_preset(*preset);
    EXPECT_NE(written.find(R"("speedPreset":null,"fitMode":null)"), std::string::npos) << written;
    EXPECT_NE(written.find(R"("sampleRate":null)"), std::string::npos) << written;
    EXPECT_NE(written.find(R"("sizeTarget":null})"), std::string::npos) << written;

    auto nulls = read_encoding_preset(written);
    ASSERT_TRUE(nulls) << nulls.error();
    EXPECT_EQ(*nulls, *preset);
}

// A destination's upload limit: absent from every preset stored before it existed, and then not written at all,
// so those texts stay as they were; when set it is read and written in both forms.
TEST(PresetJson, MaximumDurationIsWrittenOnlyWhenSet)
{
    EncodingPreset limited = sample_preset();
    // 60.0 is written with its trailing .0 and placed after sizeTarget, which is the only
    // difference from the sample text.
    limited.max_duration_seconds = 60.0;
    const std::string text = write_encoding_preset(limited);
    EXPECT_EQ(text,
        replaced(kSamplePresetText, R"("priority":"underTarget"}})",
            R"("priority":"underTarget"},"maxDurationSeconds":60.0})"));
    auto read = read_encoding_preset(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->max_duration_seconds, 60.0);

    // A null reads as unset, and the text written from it drops the member again, matching the
    // sample byte for byte.
    auto from_null = read_encoding_preset(replaced(text, "60.0", "null"));
    ASSERT_TRUE(from_null) << from_null.error();
    EXPECT_EQ(*from_null, sample_preset());
    EXPECT_EQ(write_encoding_preset(*from_null), kSamplePresetText);

    // An array of seven elements covering the fields up to sizeTarget. Closing it gives a preset
    // with no limit, while appending 60.5 adds an eighth element that sets the limit.
    const std::string seven = R"(["3f2504e0-4f89-41d3-9a0c-0305e82c3301","Web 1080p",false,)"
                              R"(["H264",["presetHeight",1080],["fixed",30],["crf",23],["auto"],"medium",null],)"
                              R"(["aac",128,"stereo",48000],"mp4",[25,"underTarget"])";
    auto without = read_arg(seven + "]");
    ASSERT_TRUE(without) << without.error();
    EXPECT_EQ(*without, sample_preset());
    auto with = read_arg(seven + ",60.5]");
    ASSERT_TRUE(with) << with.error();
    EXPECT_EQ(with->max_duration_seconds, 60.5);
}

TEST(PresetJson, ArrayFormsReadLikeObjects)
{
    // The top level is an array but video, audio and sizeTarget stay objects, so the two forms can
    // be mixed level by level.
    const std::string array_text = R"(["3f2504e0-4f89-41d3-9a0c-0305e82c3301","Web 1080p",false,)"
                                   R"({"codec":"H264","resolution":{"type":"presetHeight","height":1080},)"
                                   R"("framerate":{"type":"fixed","fps":30.0},"qualityMode":{"type":"crf","value":23},)"
                                   R"("hwAcceleration":{"type":"auto"},"speedPreset":"medium","fitMode":null},)"
                                   R"({"codec":"aac","bitrateKbps":128,"channels":"stereo","sampleRate":48000},)"
                                   R"("mp4",{"maxSizeMb":25,"priority":"underTarget"}])";
    auto from_array = read_encoding_preset(array_text);
    ASSERT_TRUE(from_array) << from_array.error();
    EXPECT_EQ(*from_array, sample_preset());

    // Nested records and tagged values as arrays: the tag first, then the variant's fields.
    const std::string nested_arrays
        = R"(["3f2504e0-4f89-41d3-9a0c-0305e82c3301","Web 1080p",false,)"
          R"(["H264",["custom",1280,720],["fixed",30],["twoPass",2500],["forced","nvenc"],null,"crop"],)"
          R"(["aac",128,"stereo",null],"mp4",[25,"underTarget"]])";
    // Every tagged value here differs from the sample, so the checks below show that each array's
    // tag chose the right variant and its fields filled in by position. Null and crop land in
    // speedPreset and fitMode as the sixth and seventh video elements.
    auto nested = read_encoding_preset(nested_arrays);
    ASSERT_TRUE(nested) << nested.error();
    EXPECT_EQ(nested->video.resolution, ResolutionMode(resolution::Custom { 1280, 720 }));
    EXPECT_EQ(nested->video.framerate, FramerateMode(framerate::Fixed { 30.0 }));
    EXPECT_EQ(nested->video.quality_mode, QualityMode(quality::TwoPass { 2500 }));
    EXPECT_EQ(nested->video.hw_acceleration, HwAccelMode(hw::Forced { HwBackend::Nvenc }));
    EXPECT_EQ(nested->video.fit_mode, FitMode::Crop);
    EXPECT_EQ(nested->size_target, (SizeTarget { 25, SizePriority::UnderTarget }));

    // The argument path accepts the same mixed form.
    auto from_arg = read_arg(array_text);
    ASSERT_TRUE(from_arg) << from_arg.error();
    EXPECT_EQ(*from_arg, sample_preset());
}

TEST(PresetJson, ArrayFormOfTheWrongLengthFails)
{
    // Six values: everything but the size target.
    const std::string six
        = R"(["3f2504e0-4f89-41d3-9a0c-0305e82c3301","n",false,)"
          R"({"codec":"Copy","resolution":["original"],"framerate":["original"],"qualityMode":["crf",0],)"
          R"("hwAcceleration":["auto"],"speedPreset":null,"fitMode":null},)"
          R"({"codec":"none","bitrateKbps":0,"channels":"mono","sampleRate":null},"mp4"])";
    // Text failures end with the position of the closing bracket, the last character, hence
    // six.size() as the column. The count of 8 is every field, even though seven elements already
    // read.
    EXPECT_EQ(read_encoding_preset(six).error(),
        "invalid length 6, expected struct EncodingPreset with 8 elements at line 1 column "
            + std::to_string(six.size()));
    EXPECT_EQ(read_arg(six).error(), "invalid length 6, expected struct EncodingPreset with 8 elements");

    // A nested array is checked against its own record's length, and the argument path names the
    // member that holds it.
    const std::string short_audio = replaced(kSamplePresetText,
        R"({"codec":"aac","bitrateKbps":128,"channels":"stereo","sampleRate":48000})", R"(["aac",128,"stereo"])");
    EXPECT_EQ(
        read_arg(short_audio).error(), "audio: invalid length 3, expected struct AudioEncodingConfig with 4 elements");

    const std::string long_target
        = replaced(kSamplePresetText, R"({"maxSizeMb":25,"priority":"underTarget"})", R"([25,"underTarget",1])");
    EXPECT_EQ(
        read_arg(long_target).error(), "sizeTarget: invalid length 3, expected struct SizeTarget with 2 elements");
}

// One change to the sample text, and the message the read must then give.
struct UnitCase {
    std::string_view from;
    std::string_view to;
    std::string_view error; // empty: the read succeeds
};

TEST(PresetJson, UnitEnumerationsMatchTheirNamesExactly)
{
    // Variant names are case sensitive and a number cannot stand in for one; the object form
    // {"mp4":null} reads the same as the plain string.
    const UnitCase cases[] = {
        { R"("container":"mp4")", R"("container":{"mp4":null})", "" },
        { R"("container":"mp4")", R"("container":"MP4")",
            "container: unknown variant `MP4`, expected one of `mp4`, `mkv`, `mov`, `webm`" },
        { R"("container":"mp4")", R"("container":0)", "container: invalid type: integer `0`, expected enum Container" },
        { R"("codec":"H264")", R"("codec":"h264")",
            "video.codec: unknown variant `h264`, expected one of `H264`, `H265`, `VP9`, `AV1`, `ProRes`, `Copy`" },
        { R"("codec":"aac")", R"("codec":"AAC")",
            "audio.codec: unknown variant `AAC`, expected one of `aac`, `opus`, `mp3`, `copy`, `none`" },
        { R"("channels":"stereo")", R"("channels":"both")",
            "audio.channels: unknown variant `both`, expected one of `mono`, `stereo`, `original`" },
        { R"("speedPreset":"medium")", R"("speedPreset":"Medium")",
            "video.speedPreset: unknown variant `Medium`, expected one of `ultrafast`, `superfast`, `veryfast`, "
            "`faster`, `fast`, "
            "`medium`, `slow`, `slower`, `veryslow`" },
        { R"("fitMode":null)", R"("fitMode":"stretch")",
            "video.fitMode: unknown variant `stretch`, expected one of `letterbox`, `crop`, `squish`" },
        { R"("priority":"underTarget")", R"("priority":"under")",
            "sizeTarget.priority: unknown variant `under`, expected `hitExactly` or `underTarget`" },
    };
    for (const auto& c : cases) {
        // replaced returns unparseable text when the fragment is missing, so a mistyped from fails
        // the case instead of quietly testing the unchanged sample.
        const std::string text = replaced(kSamplePresetText, c.from, c.to);
        SCOPED_TRACE(text);
        auto r = read_arg(text);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(*r, sample_preset());
        } else {
            // ASSERT_FALSE guards the error() call below, which a successful read would not
            // permit.
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

// Same shape as UnitCase, used for tagged values.
struct TaggedCase {
    std::string_view from;
    std::string_view to;
    std::string_view error; // empty: the read succeeds
};

TEST(PresetJson, UnitEnumerationObjectFormNeedsNull)
{
    // Each form breaks one rule of the object form: the value must be null, there must be exactly
    // one member, and its name must match a variant exactly.
    for (std::string_view form : { R"({"mp4":1})", R"({"mp4":null,"mkv":null})", "{}", R"({"MP4":null})" }) {
        SCOPED_TRACE(form);
        // Only the first quoted mp4 is replaced, and in the sample that is the container's value.
        EXPECT_FALSE(read_arg(replaced(kSamplePresetText, R"("mp4")", form)));
    }
}

TEST(PresetJson, TaggedValuesFailWithTheirOwnMessages)
{
    // Each constant is the sample's own value for one tagged field, used as the fragment to
    // replace.
    constexpr std::string_view crf = R"({"type":"crf","value":23})";
    constexpr std::string_view hw = R"({"type":"auto"})";
    constexpr std::string_view res = R"({"type":"presetHeight","height":1080})";
    constexpr std::string_view fps = R"({"type":"fixed","fps":30.0})";
    // The failing member is named by its full path. A bad field value or an unknown tag names the
    // field itself, such as video.qualityMode.value or .type, while a missing field names the
    // tagged object. crf is u8, so 256 and -1 fail, and 4294967296 is one past the u32 maximum;
    // 23.0 fails because a float never reads into an integer field. A bare string fails because
    // the tag must sit inside an object.
    const TaggedCase cases[] = {
        { crf, R"({"type":"crf","value":256})", "video.qualityMode.value: invalid value: integer `256`, expected u8" },
        { crf, R"({"type":"crf","value":-1})", "video.qualityMode.value: invalid value: integer `-1`, expected u8" },
        { crf, R"({"type":"crf","value":23.0})",
            "video.qualityMode.value: invalid type: floating point `23.0`, expected u8" },
        { crf, R"({"type":"crf"})", "video.qualityMode: missing field `value`" },
        { crf, R"({"value":23})", "video.qualityMode: missing field `type`" },
        { crf, R"({"type":"vbr","value":23})",
            "video.qualityMode.type: unknown variant `vbr`, expected one of `crf`, `bitrate`, `twoPass`" },
        { crf, R"({"type":"bitrate","kbps":4294967296})",
            "video.qualityMode.kbps: invalid value: integer `4294967296`, expected u32" },
        { crf, R"("crf")",
            R"(video.qualityMode: invalid type: string "crf", expected internally tagged enum QualityMode)" },
        { hw, R"({"type":"forced"})", "video.hwAcceleration: missing field `backend`" },
        { hw, R"({"type":"forced","backend":"NVENC"})",
            "video.hwAcceleration.backend: unknown variant `NVENC`, expected one of `videoToolbox`, `nvenc`, `qsv`, "
            "`amf`" },
        { res, R"({"type":"custom","width":1280})", "video.resolution: missing field `height`" },
        { res, R"({"type":"custom","width":1280,"height":"720"})",
            R"(video.resolution.height: invalid type: string "720", expected u32)" },
        { fps, R"({"type":"fixed","fps":"30"})", R"(video.framerate.fps: invalid type: string "30", expected f64)" },
    };
    for (const auto& c : cases) {
        const std::string text = replaced(kSamplePresetText, c.from, c.to);
        SCOPED_TRACE(text);
        auto r = read_arg(text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(PresetJson, VariantsWithoutFieldsIgnoreOtherMembers)
{
    // A variant without fields reads only its tag, so a backend beside auto, or a height beside
    // original, is skipped rather than refused.
    auto r = read_arg(replaced(kSamplePresetText, R"({"type":"auto"})", R"({"backend":"nvenc","type":"auto"})"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->video.hw_acceleration, HwAccelMode(hw::Auto {}));

    auto original = read_arg(
        replaced(kSamplePresetText, R"({"type":"presetHeight","height":1080})", R"({"type":"original","height":1})"));
    ASSERT_TRUE(original) << original.error();
    EXPECT_EQ(original->video.resolution, ResolutionMode(resolution::Original {}));
}

TEST(PresetJson, FrameRatesKeepTheirShortestForm)
{
    struct Case {
        double fps;
        std::string_view written;
    };
    // Each value must come back as the same double while keeping its short spelling, so 29.97,
    // 23.976 and 0.1 are written as given and the whole 30.0 keeps one decimal.
    const Case cases[] = {
        { 29.97, R"({"type":"fixed","fps":29.97})" },
        { 30.0, R"({"type":"fixed","fps":30.0})" },
        { 23.976, R"({"type":"fixed","fps":23.976})" },
        { 0.1, R"({"type":"fixed","fps":0.1})" },
    };
    for (const auto& c : cases) {
        EncodingPreset p = sample_preset();
        p.video.framerate = framerate::Fixed { c.fps };
        const std::string text = write_encoding_preset(p);
        EXPECT_NE(text.find(c.written), std::string::npos) << text;
        auto back = read_encoding_preset(text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->video.framerate, FramerateMode(framerate::Fixed { c.fps }));
    }

    // An integer in a float field reads as that float and is written back with ".0".
    auto whole = read_arg(replaced(kSamplePresetText, R"("fps":30.0)", R"("fps":30)"));
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(write_encoding_preset(*whole), kSamplePresetText);
}

TEST(PresetJson, IdsInAnyAcceptedFormAreWrittenLowerCaseHyphenated)
{
    // Upper case, missing hyphens, braces and a urn:uuid: prefix are all accepted as the same id.
    const std::string_view forms[] = {
        "3F2504E0-4F89-41D3-9A0C-0305E82C3301",
        "3f2504e04f8941d39a0c0305e82c3301",
        "{3f2504e0-4f89-41d3-9a0c-0305e82c3301}",
        "urn:uuid:3f2504e0-4f89-41d3-9a0c-0305e82c3301",
    };
    for (std::string_view form : forms) {
        SCOPED_TRACE(form);
        auto r = read_encoding_preset(
            replaced(kSamplePresetText, "3f2504e0-4f89-41d3-9a0c-0305e82c3301", std::string(form)));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(write_encoding_preset(*r), kSamplePresetText);
    }
    // A non-hex digit fails, and so does a number in place of the id string.
    EXPECT_FALSE(read_encoding_preset(replaced(kSamplePresetText, "3f2504e0-4f89", "3f2504e0-4f8x")));
    EXPECT_FALSE(read_encoding_preset(replaced(kSamplePresetText, R"("3f2504e0-4f89-41d3-9a0c-0305e82c3301")", "12")));
}

TEST(PresetJson, TextFailuresCarryTheirPosition)
{
    // The column points at the last character of the failing value, which for an unknown variant
    // is its closing quote.
    const std::string mp4 = replaced(kSamplePresetText, R"("container":"mp4")", R"("container":"MP4")");
    EXPECT_EQ(read_encoding_preset(mp4).error(),
        "unknown variant `MP4`, expected one of `mp4`, `mkv`, `mov`, `webm` at line 1 column "
            + std::to_string(end_column(mp4, R"("MP4")")));

    const std::string twice = replaced(kSamplePresetText, R"("isBuiltin":false,)", R"("isBuiltin":false,"name":"x",)");
    // The search starts after isBuiltin so it finds the second name key. Adding 6, the length of
    // the quoted key, gives the 1-based column of its closing quote, where the duplicate is
    // reported.
    const std::size_t second_name = twice.find(R"("name")", twice.find("isBuiltin"));
    EXPECT_EQ(read_encoding_preset(twice).error(),
        "duplicate field `name` at line 1 column " + std::to_string(second_name + 6));

    // A float in the u32 bitrate fails at the column of its last digit.
    const std::string rate = replaced(kSamplePresetText, R"("bitrateKbps":128)", R"("bitrateKbps":2.5)");
    EXPECT_EQ(read_encoding_preset(rate).error(),
        "invalid type: floating point `2.5`, expected u32 at line 1 column " + std::to_string(end_column(rate, "2.5")));

    // The missing-field failure points at the end of the object that lacks the field.
    const std::string multi_line = "{\n  \"id\": \"3f2504e0-4f89-41d3-9a0c-0305e82c3301\",\n  \"name\": \"x\"\n}";
    EXPECT_EQ(read_encoding_preset(multi_line).error(), "missing field `isBuiltin` at line 4 column 1");

    // A string where an object is expected is reported at column 8, the closing quote of the
    // eight-character token.
    EXPECT_EQ(read_encoding_preset(R"("preset")").error(),
        R"(invalid type: string "preset", expected struct EncodingPreset at line 1 column 8)");

    // Characters after a complete preset, and empty input, both make the read fail.
    EXPECT_FALSE(read_encoding_preset(std::string(kSamplePresetText) + "x"));
    EXPECT_FALSE(read_encoding_preset(""));
}

TEST(PresetJson, ArgumentFailuresHaveNoPosition)
{
    // Argument failures give the bare message: no member path at the top level, and no line or
    // column.
    EXPECT_EQ(read_arg(R"({"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301"})").error(), "missing field `name`");
    EXPECT_EQ(read_arg("[]").error(), "invalid length 0, expected struct EncodingPreset with 8 elements");
    EXPECT_EQ(read_arg("true").error(), "invalid type: boolean `true`, expected struct EncodingPreset");
}

TEST(PresetEnums, DisplayNamesForMessages)
{
    // display_name gives text that here matches the enumerator's name in code rather than its
    // stored spelling (Aac and Webm against aac and webm), while to_string gives the stored
    // spelling.
    EXPECT_EQ(display_name(VideoCodec::ProRes), "ProRes");
    EXPECT_EQ(display_name(AudioCodec::Aac), "Aac");
    EXPECT_EQ(display_name(AudioCodec::None), "None");
    EXPECT_EQ(display_name(Container::Webm), "Webm");
    EXPECT_EQ(to_string(HwBackend::VideoToolbox), "videoToolbox");
    EXPECT_EQ(to_string(SizePriority::HitExactly), "hitExactly");
}

} // namespace
} // namespace reelmint::model
