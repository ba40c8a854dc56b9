// The pure rules behind the preview, estimate, smart-action and library commands: table tests.

#include "commands/gif_layout.hpp"
#include "commands/library.hpp"
#include "commands/preview.hpp"
#include "commands/smart_actions.hpp"
#include "commands/videos.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelmint::testing {
namespace {

using Args = std::vector<std::string>;

// Expected starts match the floor of a tenth of the duration in every case listed: 60 gives 6, 57
// gives 5.7 floored to 5, 15 gives 1, 3600.9 gives 360.09 floored to 360, and the short durations
// of 7 s and under give 0.
TEST(ClipStart, ATenthInButNeverTooLateForTheClip)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double duration;
        double start;
    };
    // Every expected start is a whole number, so EXPECT_EQ can compare the doubles exactly.
    for (const Case c : { Case { 60, 6 }, Case { 57, 5 }, Case { 7, 0 }, Case { 5.5, 0 }, Case { 5, 0 }, Case { 0, 0 },
             Case { 3600.9, 360 }, Case { 15, 1 } })
        EXPECT_EQ(commands::default_clip_start(c.duration), c.start) << c.duration;
    // NaN operands give way: floor(NaN) is ignored for the larger-of result, which is NaN too, then 0 wins.
    EXPECT_FALSE(std::isnan(commands::default_clip_start(nan)));
}

// A ClipWindow is a start and a length in seconds, and a preview is at most 5 s long.
TEST(PreviewWindow, ATrimmedVideoIsPreviewedInsideItsTrim)
{
    using commands::ClipWindow;
    using model::TrimRange;
    struct Case {
        const char* name;
        std::optional<TrimRange> trim;
        std::optional<double> start;
        ClipWindow window;
    };
    // Worked trims: 10 to 40 is 30 s, a tenth of that is 3, so the window starts at 13; 2 to 4 is
    // only 2 s, so the window is that whole trim; 30 to 20 is dropped and the 60 s video falls
    // back to its own tenth, 6.
    const Case cases[] = {
        { "untrimmed: a tenth in", std::nullopt, std::nullopt, { 6, 5 } },
        { "a start asked for is kept", std::nullopt, 42.5, { 42.5, 5 } },
        { "a start asked for wins over the trim", TrimRange { 10, 20 }, 3, { 3, 5 } },
        { "a long trim: a tenth into it", TrimRange { 10, 40 }, std::nullopt, { 13, 5 } },
        { "a trim of 7 s starts at its start", TrimRange { 20, 27 }, std::nullopt, { 20, 5 } },
        { "a trim shorter than a clip is shown whole", TrimRange { 2, 4 }, std::nullopt, { 2, 2 } },
        { "a trim of exactly 5 s", TrimRange { 50, 55 }, std::nullopt, { 50, 5 } },
        { "a trim ending before it starts is ignored", TrimRange { 30, 20 }, std::nullopt, { 6, 5 } },
    };
    // Every case previews a 60-second video, which is why the untrimmed start is 6.
    for (const Case& c : cases)
        EXPECT_EQ(commands::preview_window(60, c.trim, c.start), c.window) << c.name;
}

TEST(SizeEstimate, ExtrapolationTruncatesAndSaturates)
{
    // Each case is the sample's bytes scaled by the first argument over 10: 1048576 × 20 / 10 =
    // 2097152, 1001 × 30 / 10 = 3003, and 3 × 15 / 10 = 4.5 becomes 4.
    EXPECT_EQ(commands::extrapolate_bytes(20, 1048576), 2097152U);
    EXPECT_EQ(commands::extrapolate_bytes(30, 1001), 3003U);
    EXPECT_EQ(commands::extrapolate_bytes(15, 3), 4U); // 4.5 truncated
    EXPECT_EQ(commands::extrapolate_bytes(0, 1000), 0U);
    // A duration of zero, below zero or NaN yields 0 bytes, never a negative or undefined count.
    EXPECT_EQ(commands::extrapolate_bytes(-5, 1000), 0U);
    EXPECT_EQ(commands::extrapolate_bytes(std::numeric_limits<double>::quiet_NaN(), 1000), 0U);
    // A result past the range of uint64 is clamped to its maximum, so an absurd duration cannot
    // wrap around.
    EXPECT_EQ(commands::extrapolate_bytes(1e300, 1000), std::numeric_limits<std::uint64_t>::max());

    json::Writer w;
    // The aggregate's fields come in the order the keys are written; doubles that hold whole
    // numbers come out with a trailing ".0", while the byte counts are written as integers.
    commands::write_size_estimate(w, { 2097152, 2.0, 10.0, 1048576, 20.0, 4.5, 0.5, 10.0 });
    EXPECT_EQ(w.take(),
        R"({"estimatedBytes":2097152,"estimatedMb":2.0,"sampleSeconds":10.0,"sampleBytes":1048576,)"
        R"("fullDurationSeconds":20.0,"sampleWallSeconds":4.5,"sampleStartupSeconds":0.5,"sampleEncodedSeconds":10.0})");
}

TEST(SizeEstimate, TheSampleTimeSplitsIntoStartUpAndSteadyEncoding)
{
    using commands::ProgressPoint;
    struct Case {
        const char* what;
        std::vector<ProgressPoint> points;
        double wall;
        double startup;
        double encoded;
    };
    // Encoded seconds are the source position of the last report, or 0 with no reports. Where the
    // reports keep one rate, start-up is the wall time less the encoded seconds over that rate: in
    // the case ending a video, 6 s of source in 3 s is 2 s a second, so 7 s takes 3.5 s, leaving
    // 0.5 of the 4.
    const std::vector<Case> cases {
        // 2 s before the first frame came out, then 2 s of source a second: 10 s of source take 5 s more.
        { "slow start", { { 2.5, 1 }, { 3.0, 2 }, { 7.0, 10 } }, 7.2, 2.2, 10 },
        { "steady from the start", { { 0.5, 1 }, { 1.0, 2 }, { 5.0, 10 } }, 5.0, 0, 10 },
        // A start faster than the steady rate leaves nothing to call start-up.
        { "fast start", { { 0.5, 4 }, { 1.0, 5 }, { 6.0, 10 } }, 6.0, 0, 10 },
        { "one report only: steady throughout", { { 0.08, 10 } }, 0.1, 0, 10 },
        { "reports without new output", { { 0.3, 0 }, { 0.6, 0 }, { 0.9, 9.5 } }, 1.0, 0, 9.5 },
        { "no reports", {}, 3.0, 0, 0 },
        { "the end of a video: less than 10 s", { { 1, 1 }, { 4, 7 } }, 4.0, 0.5, 7 },
        // A fast encode: slow while the threads fill, 8 s of source a second in the middle, slow again while they
        // drain. The slow parts are start-up; read as steady they would make a long conversion seem twice as slow.
        { "a slow ramp and drain around a fast middle",
            { { 0.8, 0.5 }, { 1.3, 1.5 }, { 1.8, 3 }, { 2.3, 7 }, { 2.55, 9 }, { 2.9, 10 } }, 3.0, 1.75, 10 },
    };
    for (const Case& c : cases) {
        const commands::SampleTiming t = commands::sample_timing(c.points, c.wall);
        // Start-up is a difference such as 7.2 − 5, which is not exact in binary, so it is
        // compared within a tolerance; encoded and wall seconds pass straight through and are
        // compared exactly.
        EXPECT_NEAR(t.startup_seconds, c.startup, 1e-9) << c.what;
        EXPECT_EQ(t.encoded_seconds, c.encoded) << c.what;
        EXPECT_EQ(t.wall_seconds, c.wall) << c.what;
    }
}

// The two passes of a two-pass sample stand together for the conversion: the page reads them as one run.
TEST(SizeEstimate, TheRunsOfASampleAddUp)
{
    using commands::SampleTiming;
    // Two passes: 0.3 + 0.5 gives 0.8 s of start-up, 2.3 + 4.5 gives 6.8 s of wall time, and the
    // encoded seconds are the second run's 9.98.
    const SampleTiming first { .startup_seconds = 0.3, .encoded_seconds = 10, .wall_seconds = 2.3 };
    const SampleTiming second { .startup_seconds = 0.5, .encoded_seconds = 9.98, .wall_seconds = 4.5 };
    // The fields left out keep their defaults, the same defaults as the expected result of the
    // third case, where only the wall time 1.0 + 4.5 = 5.5 survives.
    const SampleTiming untimed { .wall_seconds = 1.0 };
    struct Case {
        const char* what;
        std::vector<SampleTiming> runs;
        SampleTiming expected;
    };
    const std::vector<Case> cases {
        { "one run", { second }, second },
        { "two passes: start-ups and wall times add, the seconds are the media pass's", { first, second },
            { .startup_seconds = 0.8, .encoded_seconds = 9.98, .wall_seconds = 6.8 } },
        // Counting only the timed pass would read the conversion as twice as fast as it is.
        { "a pass without progress leaves the sample untimed", { untimed, second }, { .wall_seconds = 5.5 } },
    };
    for (const Case& c : cases) {
        const SampleTiming t = commands::combined_timing(c.runs);
        EXPECT_NEAR(t.startup_seconds, c.expected.startup_seconds, 1e-9) << c.what;
        EXPECT_EQ(t.encoded_seconds, c.expected.encoded_seconds) << c.what;
        EXPECT_NEAR(t.wall_seconds, c.expected.wall_seconds, 1e-9) << c.what;
    }
}

// A GIF put together block by block: the sizes of its parts are known by construction.
std::string gif_bytes(std::initializer_list<std::string_view> blocks)
{
    std::string out;
    for (const std::string_view b : blocks)
        out += b;
    return out;
}

// Header, screen of 2×1 with a two-colour global palette (6 bytes): 6 + 7 + 6 = 19 bytes.
constexpr std::string_view kHead { "GIF89a\x02\x00\x01\x00\x80\x00\x00"
                                   "\x00\x00\x00\xff\xff\xff",
    19 };
// The loop block (19 bytes) and a frame's timing block (8 bytes).
constexpr std::string_view kLoop { "\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19 };
// Each view is given its length because the literals hold zero bytes: built from the pointer
// alone, a view would stop at the first of them.
constexpr std::string_view kTiming { "\x21\xf9\x04\x04\x0a\x00\x00\x00", 8 };
// An image of 2×1 without a palette and with two bytes of data: 10 + 1 + 3 + 1 = 15 bytes.
constexpr std::string_view kImage { "\x2c\x00\x00\x00\x00\x02\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15 };
// The same with a local palette of four colours (12 bytes) and five bytes of data in two sub-blocks: 10 + 12 + 1 +
// 4 + 3 + 1 = 31 bytes.
constexpr std::string_view kPalettedImage { "\x2c\x00\x00\x00\x00\x02\x00\x01\x00\x81"
                                            "\x00\x00\x00\x10\x10\x10\x20\x20\x20\x30\x30\x30"
                                            "\x02\x03\x01\x02\x03\x02\x04\x05\x00",
    31 };
// The one-byte trailer is counted in the fixed part, so a header with it makes the 19 + 1 = 20
// seen in the cases.
constexpr std::string_view kEnd { "\x3b", 1 };

TEST(GifLayout, SplitsTheFixedPartFromEachFrame)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<commands::GifLayout> layout;
    };
    // Worked layouts: the loop block is counted with the first frame (19 + 8 + 15), each later
    // frame is its timing block plus its image, and a timing block with no image after it goes
    // into the fixed part (19 + 8 + 1 = 28). Input that is cut short, holds an unknown block or
    // lacks the header yields no layout at all.
    const std::vector<Case> cases {
        { "loop block with the first frame", gif_bytes({ kHead, kLoop, kTiming, kImage, kTiming, kImage, kEnd }),
            commands::GifLayout { 20, { 19 + 8 + 15, 8 + 15 } } },
        { "a local palette belongs to its frame", gif_bytes({ kHead, kImage, kTiming, kPalettedImage, kEnd }),
            commands::GifLayout { 20, { 15, 8 + 31 } } },
        { "an extension after the last image is fixed", gif_bytes({ kHead, kImage, kTiming, kEnd }),
            commands::GifLayout { 28, { 15 } } },
        { "no frames", gif_bytes({ kHead, kEnd }), commands::GifLayout { 20, {} } },
        { "no trailer", gif_bytes({ kHead, kImage }), std::nullopt },
        { "cut inside an image", gif_bytes({ kHead, kImage.substr(0, 12) }), std::nullopt },
        { "cut inside the palette", std::string(kHead.substr(0, 16)), std::nullopt },
        { "an unknown block", gif_bytes({ kHead, "\x2a", kEnd }), std::nullopt },
        { "not a GIF", "\x89PNG\r\n\x1a\n", std::nullopt },
        { "nothing", "", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(commands::gif_layout(c.bytes), c.layout) << c.what;
    // Changing the fifth header byte to '7' gives the older GIF87a signature, which must be parsed
    // the same way.
    std::string old_style = gif_bytes({ kHead, kImage, kEnd });
    old_style[4] = '7';
    EXPECT_EQ(commands::gif_layout(old_style), (commands::GifLayout { 20, { 15 } }));
}

TEST(GifLayout, ExtrapolatesTheLaterFramesAndKeepsTheFirstOnce)
{
    // The first frame's 50000 bytes are counted once; the later frames average (1000 + 3000) / 2 =
    // 2000, so 121 frames give 800 + 50000 + 120 × 2000 = 290800.
    const commands::GifLayout sample { 800, { 50000, 1000, 3000 } };
    // A count between 0 and 1 still brings in the whole first frame (0.5 gives 50800), 0 leaves
    // only the 800 fixed bytes, and 1e300 saturates.
    struct Case {
        double frames;
        std::uint64_t bytes;
    };
    // 800 + 50000 + (frames - 1) × 2000
    for (const Case c : { Case { 3, 54800 }, Case { 121, 290800 }, Case { 1, 50800 }, Case { 0.5, 50800 },
             Case { 0, 800 }, Case { 1e300, std::numeric_limits<std::uint64_t>::max() } })
        EXPECT_EQ(commands::extrapolate_gif_bytes(sample, c.frames), c.bytes) << c.frames;
    // A sample of one frame repeats it; one of none has only its fixed part.
    EXPECT_EQ(commands::extrapolate_gif_bytes({ 20, { 100 } }, 4), 420U);
    // A sample with no frames has nothing to scale, so any count gives just the fixed 20 bytes.
    EXPECT_EQ(commands::extrapolate_gif_bytes({ 20, {} }, 4), 20U);
}

// Each atempo in a chain stays between 0.5 and 2. Whole steps are written as "2.0" or "0.5", and
// the remainder comes last, written as shortest number.
TEST(SmartActions, AtempoChainsStayWithinOneFiltersRange)
{
    struct Case {
        double factor;
        const char* chain;
    };
    for (const Case c : {
             // Worked: 0.01 takes six halvings, 0.5^6 = 0.015625, leaving 0.01 / 0.015625 = 0.64;
             // 64 takes five doublings and a remaining 2; 3 is 2.0 then 1.5.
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
    // Both ends of the range, 0.01 and 64, are accepted.
    for (const double ok : { 0.01, 1.0, 64.0, 0.5 })
        EXPECT_TRUE(commands::check_speed_multiplier(ok).has_value()) << ok;
    // Values just past either end share this one range message, which does not name the value.
    const AppError range = err::InvalidConfig { "speed multiplier must be between 0.01 and 64" };
    for (const double out : { 64.0001, 0.0099, 1e9 })
        EXPECT_EQ(commands::check_speed_multiplier(out).error(), range) << out;
    // Zero gets the sign message rather than the range message, so the sign check runs before the
    // range check.
    EXPECT_EQ(commands::check_speed_multiplier(0).error(),
        AppError(err::InvalidConfig { "speed multiplier must be > 0, got 0" }));
    // message() puts the error category's text before the detail, and -0.5 is printed in shortest
    // form.
    EXPECT_EQ(commands::check_speed_multiplier(-1).error().message(),
        "invalid encoding config: speed multiplier must be > 0, got -1");
    EXPECT_EQ(commands::check_speed_multiplier(-0.5).error().message(),
        "invalid encoding config: speed multiplier must be > 0, got -0.5");
}

// Builds a video with only a source path, metadata carrying the audio flag, and an optional trim;
// each case's arguments depend on nothing else.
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
    // "source" channels adds no -ac, mono gives 1 and stereo gives 2; the trim's -ss and -to come
    // after -i. A relative output gets "./" before it.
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
    // The high quality splits the scaled stream to build a palette from one copy and apply it to
    // the other, so it needs -filter_complex instead of -vf.
    const std::string high_filter = "fps=12,scale=480:h='max(1,round(480*ih/"
                                    "(iw*sar)))':flags=lanczos,setsar=1,split[s0][s1];[s0]palettegen=stats_mode=diff"
                                    "[p];[s1][p]paletteuse=dither=bayer:bayer_scale=5:diff_mode=rectangle";
    struct Case {
        model::MakeGifParams params;
        std::optional<model::TrimRange> trim;
        Args args;
    };
    // Tiny halves the width with integer division, so both 480 and 481 become 240; loopForever
    // false writes "-loop -1" and true writes "0". An output starting with '-' is given "./" so
    // that ffmpeg does not read it as an option.
    const std::vector<Case> cases {
        { { 480, 10, GifQuality::Standard, true, "/o.gif" }, std::nullopt,
            { "-y", "-i", "/videos/in.mp4", "-vf",
                "fps=10,scale=480:h='max(1,round(480*ih/(iw*sar)))':flags=lanczos,setsar=1", "-loop", "0", "-an",
                "/o.gif" } },
        { { 480, 10, GifQuality::Tiny, false, "/o.gif" }, model::TrimRange { 2.5, 10 },
            { "-y", "-i", "/videos/in.mp4", "-ss", "2.5", "-to", "10", "-vf",
                "fps=10,scale=240:h='max(1,round(240*ih/(iw*sar)))':flags=lanczos,setsar=1", "-loop", "-1", "-an",
                "/o.gif" } },
        { { 481, 10, GifQuality::Tiny, true, "/o.gif" }, std::nullopt,
            { "-y", "-i", "/videos/in.mp4", "-vf",
                "fps=10,scale=240:h='max(1,round(240*ih/(iw*sar)))':flags=lanczos,setsar=1", "-loop", "0", "-an",
                "/o.gif" } },
        { { 480, 12, GifQuality::High, true, "-o.gif" }, std::nullopt,
            { "-y", "-i", "/videos/in.mp4", "-filter_complex", high_filter, "-loop", "0", "-an", "./-o.gif" } },
    };
    // Every case uses a source without audio, and each GIF command carries -an.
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
    // The setpts factor is one over the multiplier: 2 gives 0.5, 0.25 gives 4, and 3 gives
    // 0.3333333333333333 at full precision. The scale rounds each side down to an even number.
    // Audio is mapped through atempo only when the source has audio and keepAudio is set.
    const std::vector<Case> cases {
        { true, { 2, true, "/o.mp4" }, std::nullopt,
            { "-y", "-i", "/videos/in.mp4", "-filter_complex",
                "[0:v]setpts=0.5*PTS,scale=trunc(iw/2)*2:trunc(ih/2)*2[v];[0:a]atempo=2[a]", "-map", "[v]", "-map",
                "[a]", "-c:v", "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p", "-c:a", "aac",
                "-b:a", "128k", "/o.mp4" } },
        // No audio track: silent output even when the audio was to be kept.
        { false, { 0.25, true, "/o.mp4" }, std::nullopt,
            { "-y", "-i", "/videos/in.mp4", "-vf", "setpts=4*PTS,scale=trunc(iw/2)*2:trunc(ih/2)*2", "-an", "-c:v",
                "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p", "/o.mp4" } },
        { true, { 3, false, "/o.mp4" }, std::nullopt,
            { "-y", "-i", "/videos/in.mp4", "-vf", "setpts=0.3333333333333333*PTS,scale=trunc(iw/2)*2:trunc(ih/2)*2",
                "-an", "-c:v", "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p", "/o.mp4" } },
        // The trim cuts the input, on the source's own time line.
        { false, { 2, false, "/o.mp4" }, model::TrimRange { 1.5, 4 },
            { "-y", "-ss", "1.5", "-to", "4", "-i", "/videos/in.mp4", "-vf",
                "setpts=0.5*PTS,scale=trunc(iw/2)*2:trunc(ih/2)*2", "-an", "-c:v", "libx264", "-preset", "medium",
                "-crf", "23", "-pix_fmt", "yuv420p", "/o.mp4" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(commands::change_speed_args(video(c.has_audio, c.trim), c.params), c.args) << c.params.multiplier;
}

TEST(Library, Extensions)
{
    // Matching ignores case and takes the last dot only; a name that is just a dot and an
    // extension, like ".mp4", has no extension, while "..mp4" and ".hidden.mov" do.
    for (const char* yes :
        { "a.mp4", "a.MP4", "a.Mp4", "x.y.mkv", ".hidden.mov", "..mp4", "a.M2TS", "b.3gp", "c.mpeg", "d.ts" })
        EXPECT_TRUE(commands::has_library_extension(yes)) << yes;
    // Extensions with trailing text, with no characters, with non-ASCII bytes or invalid UTF-8, or
    // not on the list are all refused.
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
    // A trailing slash or "." gives the last real component; "/" and ".." cases come back as
    // given; a byte that is not valid UTF-8 is shown as the replacement character U+FFFD.
    for (const Case c : { Case { "/videos/a.mp4", "a.mp4" }, Case { "a.mp4", "a.mp4" }, Case { "/videos/dir/", "dir" },
             Case { "/videos/dir/.", "dir" }, Case { "/", "/" }, Case { "/videos/..", "/videos/.." }, Case { ".", "." },
             Case { "/v/\xff.mp4", "\xef\xbf\xbd.mp4" } })
        EXPECT_EQ(commands::display_filename(c.path), c.name) << c.path;
}

} // namespace
} // namespace reelmint::testing
