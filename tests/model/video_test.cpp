/*
 * Tests JSON reading and writing of video metadata, trim ranges and whole video records against
 * exact expected text. Writing is compared byte for byte, in the writer's fixed key order. Reading
 * is checked for the object form, a positional array form, optional fields, integer range limits,
 * and the exact wording and column of error messages. A helper builds the same metadata that the
 * reference text encodes, so round trips can be checked in both directions.
 */
#include "model/video.hpp"

#include "model/sample_preset.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace reelmint::model {
namespace {

// The result is dereferenced without a check, so this is only for literal timestamps known to
// parse.
Timestamp at(std::string_view rfc3339)
{
    return *Timestamp::parse_rfc3339(rfc3339);
}

// Reference serialization of sample_metadata, with camelCase keys in the writer's order; it serves
// both as expected output and as reader input.
constexpr std::string_view kMetadataText
    = R"({"durationSeconds":12.5,"width":1920,"height":1080,"framerate":29.97,"videoCodec":"h264",)"
      R"("audioCodec":"aac","bitrateKbps":8000,"sizeBytes":12500000,"hasAudio":true,"pixelFormat":"yuv420p"})";

VideoMetadata sample_metadata()
{
    VideoMetadata m;
    m.duration_seconds = 12.5;
    m.width = 1920;
    m.height = 1080;
    m.framerate = 29.97;
    m.video_codec = "h264";
    m.audio_codec = "aac";
    m.bitrate_kbps = 8000;
    m.size_bytes = 12500000;
    m.has_audio = true;
    m.pixel_format = "yuv420p";
    return m;
}

std::string replaced(std::string_view text, std::string_view from, std::string_view to)
{
    return testing::replaced(text, from, to);
}

TEST(VideoJson, MetadataRoundTrips)
{
    EXPECT_EQ(write_video_metadata(sample_metadata()), kMetadataText);
    auto m = read_video_metadata(kMetadataText);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(*m, sample_metadata());
}

TEST(VideoJson, MetadataOptionalsAndRequiredFields)
{
    // With both optional keys removed the text still parses, and writing puts them back as null,
    // so a missing key and a null key read the same.
    std::string text = replaced(kMetadataText, R"("audioCodec":"aac",)", "");
    text = replaced(text, R"(,"pixelFormat":"yuv420p")", "");
    auto m = read_video_metadata(text);
    ASSERT_TRUE(m) << m.error();
    EXPECT_FALSE(m->audio_codec);
    EXPECT_FALSE(m->pixel_format);
    EXPECT_EQ(write_video_metadata(*m),
        R"({"durationSeconds":12.5,"width":1920,"height":1080,"framerate":29.97,"videoCodec":"h264",)"
        R"("audioCodec":null,"bitrateKbps":8000,"sizeBytes":12500000,"hasAudio":true,"pixelFormat":null})");

    // hasAudio has no default; leaving it out fails, and the reported column equals the text
    // length, so the error is raised at the closing brace.
    const std::string no_audio_flag = replaced(kMetadataText, R"("hasAudio":true,)", "");
    EXPECT_EQ(read_video_metadata(no_audio_flag).error(),
        "missing field `hasAudio` at line 1 column " + std::to_string(no_audio_flag.size()));
}

TEST(VideoJson, MetadataIntegerRanges)
{
    // size_bytes accepts the full unsigned 64-bit range, up to 18446744073709551615.
    auto big = read_video_metadata(replaced(kMetadataText, "12500000", "18446744073709551615"));
    ASSERT_TRUE(big) << big.error();
    EXPECT_EQ(big->size_bytes, 18446744073709551615u);

    // width is u32, so 4294967296 is one past its maximum and is rejected, with the column just
    // past its 10 digits; 4294967295 in the next check is accepted.
    const std::string wide = replaced(kMetadataText, "1920", "4294967296");
    EXPECT_EQ(read_video_metadata(wide).error(),
        "invalid value: integer `4294967296`, expected u32 at line 1 column "
            + std::to_string(wide.find("4294967296") + 10));
    EXPECT_TRUE(read_video_metadata(replaced(kMetadataText, "1920", "4294967295")));
    // An integer field rejects 2.0 as the wrong type even though its value is whole.
    const std::string fraction = replaced(kMetadataText, "1920", "2.0");
    EXPECT_EQ(read_video_metadata(fraction).error(),
        "invalid type: floating point `2.0`, expected u32 at line 1 column "
            + std::to_string(fraction.find("2.0") + 3));
    // A negative number in an unsigned field is reported as an invalid value, not an invalid type.
    const std::string negative = replaced(kMetadataText, "12500000", "-1");
    EXPECT_EQ(read_video_metadata(negative).error(),
        "invalid value: integer `-1`, expected u64 at line 1 column " + std::to_string(negative.find("-1") + 2));

    // A whole duration is a float: it reads from an integer and is written back with ".0".
    auto whole = read_video_metadata(replaced(kMetadataText, "12.5", "2"));
    ASSERT_TRUE(whole) << whole.error();
    // Only the first 23 characters are compared, which is exactly the length of the expected
    // prefix.
    EXPECT_EQ(write_video_metadata(*whole).substr(0, 23), R"({"durationSeconds":2.0,)");
}

TEST(VideoJson, MetadataArrayForm)
{
    // The array form lists the fields in the same order as the object keys and reads into the same
    // value.
    auto m = read_video_metadata(R"([12.5,1920,1080,29.97,"h264","aac",8000,12500000,true,"yuv420p"])");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(*m, sample_metadata());
    // A nine-element array is rejected with a length error whose column is the end of the text.
    const std::string nine = R"([12.5,1920,1080,29.97,"h264",null,8000,12500000,true])";
    EXPECT_EQ(read_video_metadata(nine).error(),
        "invalid length 9, expected struct VideoMetadata with 15 elements at line 1 column "
            + std::to_string(nine.size()));
}

TEST(VideoJson, TrimRange)
{
    EXPECT_EQ(write_trim_range(TrimRange { 1.0, 2.5 }), R"({"startSeconds":1.0,"endSeconds":2.5})");
    // Reading accepts keys in any order, an integer where a float is expected, and unknown keys
    // such as note, which are ignored.
    auto t = read_trim_range(R"({"endSeconds":2.5,"startSeconds":1,"note":"x"})");
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(*t, (TrimRange { 1.0, 2.5 }));
    EXPECT_EQ(read_trim_range(R"({"startSeconds":1})").error(), "missing field `endSeconds` at line 1 column 18");
    EXPECT_EQ(read_trim_range("[1,2]").value(), (TrimRange { 1.0, 2.0 }));
    EXPECT_EQ(read_trim_range("[1]").error(),
        "invalid length 1, expected struct TrimRange with 2 elements at line 1 column 3");
    // A repeated key is an error rather than letting the last value win; the column points just
    // past the second occurrence.
    EXPECT_EQ(read_trim_range(R"({"startSeconds":1,"endSeconds":2,"startSeconds":0})").error(),
        "duplicate field `startSeconds` at line 1 column 47");

    // read_trim_range_arg reads an already parsed value, so its errors name the field instead of
    // giving a text position.
    auto arg = read_trim_range_arg(*json::parse(R"({"startSeconds":0.5,"endSeconds":"2"})"));
    EXPECT_EQ(arg.error(), R"(endSeconds: invalid type: string "2", expected f64)");
    EXPECT_EQ(read_trim_range_arg(json::Value(nullptr)).error(), "invalid type: null, expected struct TrimRange");
}

TEST(VideoJson, VideoWithAndWithoutOptionalParts)
{
    Video v;
    // Uppercase UUID input is written back in lowercase.
    v.id = *Uuid::parse("A1B2C3D4-0000-4000-8000-00000000000F");
    // The embedded quotes check that strings are escaped on output.
    v.source_path = "/home/me/Videos/clip \"one\".mov";
    v.filename = "clip \"one\".mov";
    v.added_at = at("2024-05-01T10:00:00Z");
    v.skip_preview = false;
    EXPECT_EQ(write_video(v),
        R"({"id":"a1b2c3d4-0000-4000-8000-00000000000f","sourcePath":"/home/me/Videos/clip \"one\".mov",)"
        R"("filename":"clip \"one\".mov","addedAt":"2024-05-01T10:00:00Z","metadata":null,"trim":null,)"
        R"("thumbnailPath":null,"skipPreview":false})");

    v.metadata = sample_metadata();
    v.trim = TrimRange { 0.0, 5.0 };
    v.thumbnail_path = "/data/thumbnails/a.jpg";
    v.skip_preview = true;
    // A time with a +02:00 offset is written in UTC with its milliseconds kept, so
    // 12:00:00.250+02:00 becomes 10:00:00.250Z.
    v.added_at = at("2024-05-01T12:00:00.250+02:00");
    EXPECT_EQ(write_video(v),
        R"({"id":"a1b2c3d4-0000-4000-8000-00000000000f","sourcePath":"/home/me/Videos/clip \"one\".mov",)"
        R"("filename":"clip \"one\".mov","addedAt":"2024-05-01T10:00:00.250Z","metadata":)"
            + std::string(kMetadataText)
            + R"(,"trim":{"startSeconds":0.0,"endSeconds":5.0},"thumbnailPath":"/data/thumbnails/a.jpg",)"
              R"("skipPreview":true})");
}

TEST(VideoJson, MetadataEntryIsAMember)
{
    // write_video_metadata_entry adds a key and value to an object that is already open, so it can
    // sit next to other members of a larger document.
    json::Writer w;
    w.begin_object().key("path").string("/x");
    write_video_metadata_entry(w, std::nullopt);
    w.end_object();
    EXPECT_EQ(w.str(), R"({"path":"/x","metadata":null})");
}

} // namespace
} // namespace reelmint::model
