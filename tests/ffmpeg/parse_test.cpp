// The pure readers of the media engine: progress blocks, ffprobe's JSON, the encoder list, the cache rules and
// the path rule, without starting any process.

#include "ffmpeg/hwaccel.hpp"
#include "ffmpeg/path_arg.hpp"
#include "ffmpeg/probe.hpp"
#include "ffmpeg/process.hpp"
#include "ffmpeg/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace reelmint::ffmpeg {
namespace {

// Feeds the lines in order to one parser and keeps only what feed returns; a sample comes out when
// a "progress=" line closes a block.
std::vector<FfmpegProgress> feed_all(const std::vector<std::string>& lines)
{
    ProgressParser parser;
    std::vector<FfmpegProgress> out;
    for (const std::string& line : lines) {
        if (auto sample = parser.feed(line))
            out.push_back(*sample);
    }
    return out;
}

TEST(ProgressParser, ReadsABlock)
{
    // The out_time_ms key fills out_time_us with its value unchanged, so 4000000 stays 4000000,
    // and "speed=N/A" leaves speed unset.
    const auto samples = feed_all({ "frame=120", "fps=0.0", "out_time_ms=4000000", "speed=N/A", "progress=continue" });
    ASSERT_EQ(samples.size(), 1U);
    FfmpegProgress expected;
    expected.frame = 120;
    expected.out_time_us = 4000000;
    EXPECT_EQ(samples[0], expected);
}

TEST(ProgressParser, ValueRules)
{
    struct Row {
        std::string line;
        FfmpegProgress expected;
    };
    // Starts from a default sample and lets the given lambda set one field, so each row names only
    // the field it expects.
    const auto with = [](auto set) {
        FfmpegProgress p;
        set(p);
        return p;
    };
    // Each row is fed alone before a closing marker, so a rejected value shows up as an empty
    // field, not a missing sample. speed takes at most one trailing x ("2.5x" gives 2.5, "2.5xx"
    // is rejected). Integers take a leading plus but no minus or exponent. 2^64
    // (18446744073709551616) is rejected while 2^64−1 fits. Spaces around the key and value are
    // trimmed, but the key is case-sensitive. Lines without "=" and unknown keys such as bitrate
    // are ignored.
    const std::vector<Row> rows {
        { "speed=2.5x", with([](auto& p) { p.speed = 2.5F; }) },
        { "speed=1.25x", with([](auto& p) { p.speed = 1.25F; }) },
        { "speed=3", with([](auto& p) { p.speed = 3.0F; }) },
        { "speed=x", {} },
        { "speed=2.5xx", {} },
        { "fps=0.00", with([](auto& p) { p.fps = 0.0F; }) },
        { "fps=24.5", with([](auto& p) { p.fps = 24.5F; }) },
        { "fps=N/A", {} },
        { "out_time_us=N/A", {} },
        { "out_time_us=+17", with([](auto& p) { p.out_time_us = 17U; }) },
        { "frame=-1", {} },
        { "frame=1e3", {} },
        { "frame=18446744073709551616", {} },
        { "total_size=18446744073709551615", with([](auto& p) { p.total_size = 18446744073709551615ULL; }) },
        { "  frame  =  7  ", with([](auto& p) { p.frame = 7U; }) },
        { "Frame=7", {} },
        { "no equals sign", {} },
        { "bitrate=12.3kbits/s", {} },
    };
    for (const Row& row : rows) {
        const auto samples = feed_all({ row.line, "progress=continue" });
        ASSERT_EQ(samples.size(), 1U) << row.line;
        EXPECT_EQ(samples[0], row.expected) << row.line;
    }
}

TEST(ProgressParser, BlocksDoNotLeakAndTheLaterTimeWins)
{
    // frame and fps from the first block do not carry into the second. out_time_ms (200) comes
    // after out_time_us (100) and overwrites it. The trailing "frame=11" has no closing marker, so
    // it never becomes a third sample.
    const auto samples = feed_all({ "frame=10", "out_time_us=100", "out_time_ms=200", "fps=5", "progress=continue",
        "total_size=99", "progress=end", "frame=11" });
    ASSERT_EQ(samples.size(), 2U);
    EXPECT_EQ(samples[0].frame, 10U);
    EXPECT_EQ(samples[0].out_time_us, 200U);
    EXPECT_FALSE(samples[0].is_end);
    EXPECT_EQ(samples[1].frame, std::nullopt);
    EXPECT_EQ(samples[1].fps, std::nullopt);
    EXPECT_EQ(samples[1].total_size, 99U);
    EXPECT_TRUE(samples[1].is_end);
    // "progress=END" is not the end marker.
    EXPECT_FALSE(feed_all({ "progress=END" })[0].is_end);
}

TEST(FrameRate, Rule)
{
    // A ratio is the numerator divided by the denominator, so 30000/1001 ≈ 29.97, and a bare
    // number reads as itself.
    EXPECT_NEAR(parse_frame_rate("30000/1001"), 29.97002997, 1e-8);
    EXPECT_EQ(parse_frame_rate("25/1"), 25.0);
    EXPECT_EQ(parse_frame_rate("25"), 25.0);
    // 0/0 gives 0, not NaN. Any unreadable part, a negative denominator or a third part also gives
    // 0.
    EXPECT_EQ(parse_frame_rate("0/0"), 0.0);
    EXPECT_EQ(parse_frame_rate("N/A"), 0.0);
    EXPECT_EQ(parse_frame_rate(""), 0.0);
    EXPECT_EQ(parse_frame_rate("x/2"), 0.0);
    EXPECT_EQ(parse_frame_rate("50/-2"), 0.0); // "50/-2" as a whole does not read
    EXPECT_EQ(parse_frame_rate("24000/1001/3"), 0.0);
    // Nothing that is not finite: such a rate could not be stored.
    for (const char* text : { "nan", "inf", "-inf", "infinity", "nan/1", "inf/1", "1e308/1e-10", "-nan" })
        EXPECT_EQ(parse_frame_rate(text), 0.0) << text;
}

// Wraps stream objects and format fields in the shape of ffprobe's JSON output: a "streams" array
// and a "format" object.
std::string probe_json(const std::string& streams, const std::string& format)
{
    return R"({"streams":[)" + streams + R"(],"format":{)" + format + "}}";
}

// The "tags" object holds a number, an extra that the reader passes over.
const std::string kVideoStream
    = R"({"index":0,"codec_name":"h264","codec_type":"video","width":1920,"height":1080,"pix_fmt":"yuv420p",)"
      R"("r_frame_rate":"30000/1001","avg_frame_rate":"30000/1001","tags":{"a":1}})";
const std::string kAudioStream = R"({"codec_name":"aac","codec_type":"audio","r_frame_rate":"0/0"})";
const std::string kFormat = R"("duration":"12.500000","bit_rate":"1499999","size":"2343750","nb_streams":2)";

TEST(FfprobeJson, BuildsMetadata)
{
    // The audio stream comes first, so the video stream has to be found by codec_type, not by
    // position.
    auto m = metadata_from_ffprobe_json(probe_json(kAudioStream + "," + kVideoStream, kFormat));
    ASSERT_TRUE(m.has_value()) << m.error().message();
    EXPECT_EQ(m->duration_seconds, 12.5);
    EXPECT_EQ(m->width, 1920U);
    EXPECT_EQ(m->height, 1080U);
    EXPECT_NEAR(m->framerate, 29.97, 0.001);
    EXPECT_EQ(m->video_codec, "h264");
    EXPECT_EQ(m->audio_codec, "aac");
    // The bit_rate of 1499999 bits per second floors to 1499 kbps, showing that fractions of a
    // kilobit are dropped.
    EXPECT_EQ(m->bitrate_kbps, 1499U);
    EXPECT_EQ(m->size_bytes, 2343750U);
    EXPECT_TRUE(m->has_audio);
    EXPECT_EQ(m->pixel_format, "yuv420p");
}

TEST(FfprobeJson, AbsentAndUnreadableFields)
{
    // A video stream with no width or codec_name gets 0 and "unknown". An audio stream without
    // codec_name still sets has_audio. A negative bit_rate and an absent size both give 0, and the
    // unknown format key "x" is ignored.
    auto m = metadata_from_ffprobe_json(
        probe_json(R"({"codec_type":"video","avg_frame_rate":"0/0","r_frame_rate":"25/1"},{"codec_type":"audio"})",
            R"("duration":"3","bit_rate":"-5","x":{})"));
    ASSERT_TRUE(m.has_value()) << m.error().message();
    EXPECT_EQ(m->framerate, 0.0) << "a present average rate is not replaced by the nominal one";
    EXPECT_EQ(m->width, 0U);
    EXPECT_EQ(m->video_codec, "unknown");
    EXPECT_EQ(m->audio_codec, std::nullopt);
    EXPECT_TRUE(m->has_audio);
    EXPECT_EQ(m->bitrate_kbps, 0U);
    EXPECT_EQ(m->size_bytes, 0U);
    EXPECT_EQ(m->pixel_format, std::nullopt);

    // A null width counts as absent. With avg_frame_rate absent, the nominal r_frame_rate of 24/1
    // is used.
    auto nominal = metadata_from_ffprobe_json(
        probe_json(R"({"codec_type":"video","r_frame_rate":"24/1","width":null})", R"("duration":"1")"));
    ASSERT_TRUE(nominal.has_value());
    EXPECT_EQ(nominal->framerate, 24.0);
    EXPECT_FALSE(nominal->has_audio);
}

// The stored size is the one shown: a quarter turn either way (display matrix first, else the older "rotate"
// tag) swaps it; a half turn or an odd shape of the extras does not.
TEST(FfprobeJson, RotationGivesTheDisplayedSize)
{
    const std::string base = R"("codec_type":"video","width":640,"height":360)";
    struct Case {
        const char* extra;
        std::uint32_t width;
        std::uint32_t height;
    };
    // "rotation" is read from any side-data entry, typed Display Matrix or not, as an integer or a
    // float. A present rotation of 0 overrides a "rotate" tag of 90. A side_data_list that is an
    // object, an unreadable tag and a numeric disposition are ignored without failing.
    const Case cases[] = {
        { R"(,"side_data_list":[{"side_data_type":"Display Matrix","rotation":-90}])", 360, 640 },
        { R"(,"side_data_list":[{"side_data_type":"Other"},{"rotation":270}])", 360, 640 },
        { R"(,"side_data_list":[{"rotation":90.0}])", 360, 640 },
        { R"(,"side_data_list":[{"rotation":180}])", 640, 360 },
        { R"(,"side_data_list":[{"rotation":0}],"tags":{"rotate":"90"})", 640, 360 },
        { R"(,"tags":{"rotate":"90"})", 360, 640 },
        { R"(,"tags":{"rotate":"-180"})", 640, 360 },
        { R"(,"side_data_list":{"rotation":90},"tags":{"rotate":"sideways"},"disposition":7)", 640, 360 },
    };
    for (const Case& c : cases) {
        auto m = metadata_from_ffprobe_json(probe_json("{" + base + c.extra + "}", kFormat));
        ASSERT_TRUE(m.has_value()) << c.extra << ": " << m.error().message();
        EXPECT_EQ(std::pair(m->width, m->height), std::pair(c.width, c.height)) << c.extra;
    }
}

TEST(FfprobeJson, CoverPicturesAreNotTheVideo)
{
    const std::string cover
        = R"({"codec_type":"video","codec_name":"mjpeg","width":600,"height":600,"disposition":{"attached_pic":1}})";
    // The cover comes first, but its attached_pic flag skips it, so the width and codec come from
    // the h264 stream.
    auto with_video = metadata_from_ffprobe_json(probe_json(cover + "," + kVideoStream + "," + kAudioStream, kFormat));
    ASSERT_TRUE(with_video.has_value()) << with_video.error().message();
    EXPECT_EQ(with_video->width, 1920U);
    EXPECT_EQ(with_video->video_codec, "h264");

    // With only a cover as video, the failure gets its own message instead of the plain "no video
    // stream".
    auto only_cover = metadata_from_ffprobe_json(probe_json(kAudioStream + "," + cover, kFormat));
    ASSERT_FALSE(only_cover.has_value());
    EXPECT_EQ(only_cover.error(),
        AppError(err::ProbeFailed { "no video stream: only a cover picture (an audio file with album art?)" }));
}

TEST(FfprobeJson, Failures)
{
    // Returns the ProbeFailed text when the error is that kind, any other error's whole message
    // otherwise, and "(no failure)" on success.
    const auto failure = [](const std::string& text) {
        auto m = metadata_from_ffprobe_json(text);
        if (m)
            return std::string("(no failure)");
        const auto* probe = m.error().get<err::ProbeFailed>();
        return probe ? probe->message : m.error().message();
    };
    EXPECT_EQ(failure(probe_json(kAudioStream, kFormat)), "no video stream");
    EXPECT_EQ(failure(probe_json(kVideoStream, R"("duration":"N/A")")), "missing duration");
    // A format object without a duration key fails the same way as "N/A".
    EXPECT_EQ(failure(probe_json(kVideoStream, R"("size":"1")")), "missing duration");
    // A duration that is not finite is no duration: stored, it would be written as null and no longer read.
    for (const char* duration : { "nan", "inf", "-inf", "infinity", "+nan" })
        EXPECT_EQ(
            failure(probe_json(kVideoStream, R"("duration":")" + std::string(duration) + "\"")), "missing duration")
            << duration;
    // These inputs fail while the JSON is read, not as a missing field: a width that is negative,
    // fractional or over 2^32−1; a numeric codec_name or duration; a stream with no codec_type; a
    // repeated key; no format object; trailing text; empty or non-JSON input.
    for (const std::string& bad : {
             probe_json(R"({"codec_type":"video","width":-1})", kFormat),
             probe_json(R"({"codec_type":"video","width":1.5})", kFormat),
             probe_json(R"({"codec_type":"video","width":4294967296})", kFormat),
             probe_json(R"({"codec_type":"video","codec_name":5})", kFormat),
             probe_json(R"({"codec_name":"h264"})", kFormat),
             probe_json(kVideoStream, R"("duration":12.5)"),
             probe_json(R"({"codec_type":"video","codec_type":"video"})", kFormat),
             std::string(R"({"streams":[]})"),
             probe_json(kVideoStream, kFormat) + " x",
             std::string(""),
             std::string("not json"),
         }) {
        EXPECT_TRUE(failure(bad).starts_with("parse json: ")) << bad << " -> " << failure(bad);
    }
    // White space around the object is fine.
    EXPECT_EQ(failure("\n " + probe_json(kVideoStream, kFormat) + "\n"), "(no failure)");
}

TEST(HwEncoderList, SubstringRules)
{
    using model::HwBackend;
    // Each backend carries h264, h265 and av1 flags, and a backend is listed only when one of its
    // encoders is named.
    EXPECT_EQ(parse_hw_encoder_list(" V..... h264_videotoolbox x\n V..... hevc_videotoolbox y\n"),
        (HwBackendList { { HwBackend::VideoToolbox, true, true, false } }));
    EXPECT_EQ(parse_hw_encoder_list(" V..... av1_qsv\n"), (HwBackendList { { HwBackend::Qsv, false, false, true } }));
    // av1_amf is not counted for AMF, so alone it yields an empty list, and the next line shows it
    // stays false beside h264_amf and hevc_amf.
    EXPECT_EQ(parse_hw_encoder_list(" V..... av1_amf\n"), HwBackendList {});
    EXPECT_EQ(
        parse_hw_encoder_list("h264_amf hevc_amf av1_amf"), (HwBackendList { { HwBackend::Amf, true, true, false } }));
    // Software encoders such as libx264 never count.
    EXPECT_EQ(parse_hw_encoder_list("libx264 libx265 libsvtav1"), HwBackendList {});
    // Fixed order whatever the order of the text; a name inside another word still counts.
    EXPECT_EQ(parse_hw_encoder_list("h264_amfx av1_nvenc hevc_qsv h264_videotoolbox"),
        (HwBackendList { { HwBackend::VideoToolbox, true, false, false }, { HwBackend::Nvenc, false, false, true },
            { HwBackend::Qsv, false, true, false }, { HwBackend::Amf, true, false, false } }));
}

TEST(HwEncoderList, Json)
{
    using model::HwBackend;
    // An empty list writes "[]". Each entry writes backend, h264, h265 and av1 in that order, with
    // backend names in lower camel case.
    EXPECT_EQ(write_hw_backend_list({}), "[]");
    EXPECT_EQ(write_hw_backend_list({ { HwBackend::VideoToolbox, true, true, false } }),
        R"([{"backend":"videoToolbox","h264":true,"h265":true,"av1":false}])");
    EXPECT_EQ(
        write_hw_backend_list({ { HwBackend::Nvenc, true, false, false }, { HwBackend::Amf, false, true, false } }),
        R"([{"backend":"nvenc","h264":true,"h265":false,"av1":false},)"
        R"({"backend":"amf","h264":false,"h265":true,"av1":false}])");
}

TEST(HwAccelCacheRules, CachesListsIncludingEmptyOnesButNotFailures)
{
    HwAccelCache cache;
    int runs = 0;
    Result<HwBackendList> next = HwBackendList {};
    // Counts its calls and returns whatever next holds at call time, so the test can change the
    // outcome between calls.
    const HwAccelCache::Detector detector = [&] {
        ++runs;
        return next;
    };

    EXPECT_EQ(cache.cached(), std::nullopt);
    ASSERT_TRUE(cache.detect(detector).has_value());
    EXPECT_EQ(cache.cached(), HwBackendList {}) << "an empty list is a cached value";
    (void)cache.detect(detector);
    // The second detect is served from the cache, so the detector ran only once.
    EXPECT_EQ(runs, 1);

    next = HwBackendList { { model::HwBackend::Qsv, true, false, false } };
    EXPECT_EQ(cache.detect(detector).value(), HwBackendList {}) << "no expiry: only a refresh detects again";
    // refresh always runs the detector and replaces the cached list.
    EXPECT_EQ(cache.refresh(detector).value(), *next);
    EXPECT_EQ(runs, 2);

    next = Unexpected(err::FfmpegMissing {});
    auto failed = cache.refresh(detector);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), AppError(err::FfmpegMissing {}));
    EXPECT_EQ(cache.cached(), std::nullopt) << "a failed refresh leaves the cache empty";
    EXPECT_FALSE(cache.detect(detector).has_value());
    // The count is 3 after the failed refresh and 4 after this detect, because with nothing cached
    // every detect runs the detector.
    EXPECT_EQ(runs, 4) << "the next plain detection runs again";
    EXPECT_EQ(cache.cached(), std::nullopt);
}

TEST(PathArg, Rule)
{
    // Absolute paths and paths starting with "./" or "../" are unchanged; any other non-empty
    // relative path gets "./" in front. That keeps a leading "-" from being read as an option and
    // a "name:" prefix such as "pipe:" from being read as a protocol. An empty path stays empty.
    const std::vector<std::pair<std::string, std::string>> rows {
        { "/abs/-x.mp4", "/abs/-x.mp4" },
        { "/concat:a|b", "/concat:a|b" },
        { "-x.mp4", "./-x.mp4" },
        { "concat:a|b", "./concat:a|b" },
        { "pipe:1", "./pipe:1" },
        { "http:x.mp4", "./http:x.mp4" },
        { "file:x.mp4", "./file:x.mp4" },
        { "clip.mp4", "./clip.mp4" },
        { "./-x.mp4", "./-x.mp4" },
        { "../up.mp4", "../up.mp4" },
        { "", "" },
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(ffmpeg_path_arg(in), out) << in;
}

TEST(Text, Numbers)
{
    // parse_unsigned_decimal accepts digits with a leading plus, but not a lone plus, a leading
    // space, or a minus even on zero.
    EXPECT_EQ(parse_unsigned_decimal("+12"), 12U);
    EXPECT_EQ(parse_unsigned_decimal("+"), std::nullopt);
    EXPECT_EQ(parse_unsigned_decimal(" 1"), std::nullopt);
    EXPECT_EQ(parse_unsigned_decimal("-0"), std::nullopt);
    EXPECT_EQ(parse_f64("+2.5"), 2.5);
    EXPECT_EQ(parse_f64("1e3"), 1000.0);
    EXPECT_EQ(parse_f64("N/A"), std::nullopt);
    EXPECT_EQ(parse_f64("1.5s"), std::nullopt);
    // parse_f64 accepts a plus and an exponent and rejects a trailing unit and "N/A", yet it does
    // read NaN, unlike parse_frame_rate, which gives 0 for "nan".
    EXPECT_TRUE(std::isnan(parse_f64("NaN").value_or(0)));
}

} // namespace
} // namespace reelmint::ffmpeg
