// The pure rules behind the preview, estimate, smart-action and library commands: table tests.

#include "commands/library.hpp"
#include "commands/preview.hpp"
#include "commands/smart_actions.hpp"
#include "commands/videos.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace reelmint::testing {
namespace {

using Args = std::vector<std::string>;

TEST(ClipStart, ATenthInButNeverTooLateForTheClip)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double duration;
        double start;
    };
    for (const Case c : { Case { 60, 6 }, Case { 57, 5 }, Case { 7, 0 }, Case { 5.5, 0 }, Case { 5, 0 }, Case { 0, 0 },
             Case { 3600.9, 360 }, Case { 15, 1 } })
        EXPECT_EQ(commands::default_clip_start(c.duration), c.start) << c.duration;
    // NaN operands give way: floor(NaN) is ignored for the larger-of result, which is NaN too, then 0 wins.
    EXPECT_FALSE(std::isnan(commands::default_clip_start(nan)));
}

TEST(SizeEstimate, ExtrapolationTruncatesAndSaturates)
{
    EXPECT_EQ(commands::extrapolate_bytes(20, 1048576), 2097152U);
    EXPECT_EQ(commands::extrapolate_bytes(30, 1001), 3003U);
    EXPECT_EQ(commands::extrapolate_bytes(15, 3), 4U); // 4.5 truncated
    EXPECT_EQ(commands::extrapolate_bytes(0, 1000), 0U);
    EXPECT_EQ(commands::extrapolate_bytes(-5, 1000), 0U);
    EXPECT_EQ(commands::extrapolate_bytes(std::numeric_limits<double>::quiet_NaN(), 1000), 0U);
    EXPECT_EQ(commands::extrapolate_bytes(1e300, 1000), std::numeric_limits<std::uint64_t>::max());

    json::Writer w;
    commands::write_size_estimate(w, { 2097152, 2.0, 10.0, 1048576, 20.0 });
    EXPECT_EQ(w.take(),
        R"({"estimatedBytes":2097152,"estimatedMb":2.0,"sampleSeconds":10.0,"sampleBytes":1048576,)"
        R"("fullDurationSeconds":20.0})");
}

TEST(SmartActions, AtempoChainsStayWithinOneFiltersRange)
{
    struct Case {
        double factor;
        const char* chain;
    };
    for (const Case c : {
             Case { 1, "atempo=1" },
             Case { 3, "atempo=2.0,atempo=1.5" },
             Case { 4, "atempo=2.0,atempo=2" },
             Case { 0.25, "atempo=0.5,atempo=0.5" },
             Case { 0.5, "atempo=0.5" },
             Case { 2, "atempo=2" },
             Case { 0.01, "atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.64" },
             Case { 64, "atempo=2.0,atempo=2.0,atempo=2.0,atempo=2.0,atempo=2.0,atempo=2" },
         })
        EXPECT_EQ(commands::build_atempo_chain(c.factor), c.chain) << c.factor;
}

TEST(SmartActions, SpeedMultiplierChecks)
{
    for (const double ok : { 0.01, 1.0, 64.0, 0.5 })
        EXPECT_TRUE(commands::check_speed_multiplier(ok).has_value()) << ok;
    const AppError range = err::InvalidConfig { "speed multiplier must be between 0.01 and 64" };
    for (const double out : { 64.0001, 0.0099, 1e9 })
        EXPECT_EQ(commands::check_speed_multiplier(out).error(), range) << out;
    EXPECT_EQ(commands::check_speed_multiplier(0).error(),
        AppError(err::InvalidConfig { "speed multiplier must be > 0, got 0" }));
    EXPECT_EQ(commands::check_speed_multiplier(-1).error().message(),
        "invalid encoding config: speed multiplier must be > 0, got -1");
    EXPECT_EQ(commands::check_speed_multiplier(-0.5).error().message(),
        "invalid encoding config: speed multiplier must be > 0, got -0.5");
}

model::Video video(bool has_audio, std::optional<model::TrimRange> trim = std::nullopt)
{
    model::Video v;
    v.source_path = "/videos/in.mp4";
    v.metadata = model::VideoMetadata {};
    v.metadata->has_audio = has_audio;
    v.trim = trim;
    return v;
}

TEST(SmartActions, ExtractAudioArguments)
{
    using model::AudioFormat;
    using model::ExtractChannels;
    struct Case {
        model::ExtractAudioParams params;
        std::optional<model::TrimRange> trim;
        Args args;
    };
    const std::vector<Case> cases {
        { { AudioFormat::Mp3, 192, ExtractChannels::Source, "/out/a.mp3" }, std::nullopt,
            { "-y", "-i", "/videos/in.mp4", "-vn", "-acodec", "libmp3lame", "-b:a", "192k", "/out/a.mp3" } },
        { { AudioFormat::M4a, 128, ExtractChannels::Mono, "/out/a.m4a" }, model::TrimRange { 2.5, 10 },
            { "-y", "-i", "/videos/in.mp4", "-vn", "-acodec", "aac", "-b:a", "128k", "-ac", "1", "-ss", "2.5", "-to",
                "10", "/out/a.m4a" } },
        // wav takes no bitrate, whatever was sent.
        { { AudioFormat::Wav, 320, ExtractChannels::Stereo, "a.wav" }, std::nullopt,
            { "-y", "-i", "/videos/in.mp4", "-vn", "-acodec", "pcm_s16le", "-ac", "2", "./a.wav" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(commands::extract_audio_args(video(true, c.trim), c.params), c.args) << c.params.output_path;
}

TEST(SmartActions, GifArguments)
{
    using model::GifQuality;
    const std::string high_filter = "fps=12,scale=480:-1:flags=lanczos,split[s0][s1];[s0]palettegen=stats_mode=diff"
                                    "[p];[s1][p]paletteuse=dither=bayer:bayer_scale=5:diff_mode=rectangle";
    struct Case {
        model::MakeGifParams params;
        std::optional<model::TrimRange> trim;
        Args args;
    };
    const std::vector<Case> cases {
        { { 480, 10, GifQuality::Standard, true, "/o.gif" }, std::nullopt,
            { "-y", "-i", "/videos/in.mp4", "-vf", "fps=10,scale=480:-1:flags=lanczos", "-loop", "0", "-an",
                "/o.gif" } },
        { { 480, 10, GifQuality::Tiny, false, "/o.gif" }, model::TrimRange { 2.5, 10 },
            { "-y", "-i", "/videos/in.mp4", "-ss", "2.5", "-to", "10", "-vf", "fps=10,scale=240:-1:flags=lanczos",
                "-loop", "-1", "-an", "/o.gif" } },
        { { 481, 10, GifQuality::Tiny, true, "/o.gif" }, std::nullopt,
            { "-y", "-i", "/videos/in.mp4", "-vf", "fps=10,scale=240:-1:flags=lanczos", "-loop", "0", "-an",
                "/o.gif" } },
        { { 480, 12, GifQuality::High, true, "-o.gif" }, std::nullopt,
            { "-y", "-i", "/videos/in.mp4", "-filter_complex", high_filter, "-loop", "0", "-an", "./-o.gif" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(commands::make_gif_args(video(false, c.trim), c.params), c.args) << c.params.width;
}

TEST(SmartActions, SpeedArguments)
{
    struct Case {
        bool has_audio;
        model::SpeedChangeParams params;
        std::optional<model::TrimRange> trim;
        Args args;
    };
    const std::vector<Case> cases {
        { true, { 2, true, "/o.mp4" }, std::nullopt,
            { "-y", "-i", "/videos/in.mp4", "-filter_complex", "[0:v]setpts=0.5*PTS[v];[0:a]atempo=2[a]", "-map", "[v]",
                "-map", "[a]", "-c:v", "libx264", "-preset", "medium", "-crf", "23", "-c:a", "aac", "-b:a", "128k",
                "/o.mp4" } },
        // No audio track: silent output even when the audio was to be kept.
        { false, { 0.25, true, "/o.mp4" }, std::nullopt,
            { "-y", "-i", "/videos/in.mp4", "-vf", "setpts=4*PTS", "-an", "-c:v", "libx264", "-preset", "medium",
                "-crf", "23", "/o.mp4" } },
        { true, { 3, false, "/o.mp4" }, std::nullopt,
            { "-y", "-i", "/videos/in.mp4", "-vf", "setpts=0.3333333333333333*PTS", "-an", "-c:v", "libx264", "-preset",
                "medium", "-crf", "23", "/o.mp4" } },
        // The trim cuts the input, on the source's own time line.
        { false, { 2, false, "/o.mp4" }, model::TrimRange { 1.5, 4 },
            { "-y", "-ss", "1.5", "-to", "4", "-i", "/videos/in.mp4", "-vf", "setpts=0.5*PTS", "-an", "-c:v", "libx264",
                "-preset", "medium", "-crf", "23", "/o.mp4" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(commands::change_speed_args(video(c.has_audio, c.trim), c.params), c.args) << c.params.multiplier;
}

TEST(Library, Extensions)
{
    for (const char* yes :
        { "a.mp4", "a.MP4", "a.Mp4", "x.y.mkv", ".hidden.mov", "..mp4", "a.M2TS", "b.3gp", "c.mpeg", "d.ts" })
        EXPECT_TRUE(commands::has_library_extension(yes)) << yes;
    for (const char* no :
        { ".mp4", "mp4", "a.mp4.part", "a.", "a", "a.txt", "a.mp", "a.mp44", "a.\xc3\xa9", "a.mp\xff" })
        EXPECT_FALSE(commands::has_library_extension(no)) << no;
}

TEST(Videos, DisplayFilename)
{
    struct Case {
        const char* path;
        const char* name;
    };
    for (const Case c : { Case { "/videos/a.mp4", "a.mp4" }, Case { "a.mp4", "a.mp4" }, Case { "/videos/dir/", "dir" },
             Case { "/videos/dir/.", "dir" }, Case { "/", "/" }, Case { "/videos/..", "/videos/.." }, Case { ".", "." },
             Case { "/v/\xff.mp4", "\xef\xbf\xbd.mp4" } })
        EXPECT_EQ(commands::display_filename(c.path), c.name) << c.path;
}

} // namespace
} // namespace reelmint::testing
