/*
 * Checks the exact argument list that build_ffmpeg_args produces from a video, an encoding preset,
 * an output path and an encode mode, and the errors it returns. Each expected list starts from the
 * seven-item head built by with_head. Most cases start from testing::base_preset and change a few
 * fields through an adjust function. The mode-Single cases live in one static table that a
 * parameterized suite walks by index. Standalone tests cover frame-rate text, even sizes, two-pass
 * and clip modes, trims, duration limits, copy compatibility, error order, number formatting and
 * path escaping.
 */
#include "ffmpeg/args.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace reelmint::ffmpeg {
namespace {

using namespace model;
using testing::base_preset;
using testing::video_at;
using Args = std::vector<std::string>;

// Both paths are absolute, so the builder passes them through unchanged; compare
// OutsidePathsCannotBeReadAsOptionsOrProtocols, where relative or dash-led paths gain a "./"
// prefix.
const std::string kSource = "/media/in.mov";
const std::string kOutput = "/media/out.mp4";

// The fixed leading group, then the rest.
Args with_head(std::initializer_list<std::string> rest)
{
    // The head has seven items, so the first caller-given argument is at index 7 and, in Single
    // mode, the source path is at index 8. Several tests below index args directly on that basis.
    Args out { "-y", "-hide_banner", "-loglevel", "error", "-progress", "pipe:1", "-nostats" };
    // The items from rest are appended after the head in the order given, so each case lists only
    // what follows "-nostats".
    out.insert(out.end(), rest);
    return out;
}

// Used where a test expects success. On failure it records a non-fatal failure that shows the
// error message and returns an empty list, so the comparison that follows also fails instead of
// reading a missing value.
Args build_ok(const Video& video, const EncodingPreset& preset, EncodeMode mode = encode_mode::Single {},
    const std::string& output = kOutput)
{
    // The mode is moved into the builder because the parameter is taken by value.
    auto args = build_ffmpeg_args(video, preset, output, std::move(mode));
    // The message operand is only evaluated when the expectation fails, and args.error() is
    // reached only when args holds no value.
    EXPECT_TRUE(args.has_value()) << (args ? "" : args.error().message());
    return args.value_or(Args {});
}

// A preset height of `lines`: that many on the shorter side, the other side from the picture as shown, square
// pixels.
std::string lines_filter(int lines)
{
    // Example with n = 720 for a 1920x1080 source with sar 1: the width branch applies because
    // 1920 >= 1080, giving max(2, 2*round(720*1920/1080/2)) = 2*640 = 1280 by 720. A portrait
    // source swaps the roles, so the width becomes 720. The max(2, ...) keeps each computed side
    // at two pixels or more.
    const std::string n = std::to_string(lines);
    return "scale=w='if(gte(iw*sar,ih),max(2,2*round(" + n + "*iw*sar/ih/2))," + n + ")':h='if(gte(iw*sar,ih)," + n
        + ",max(2,2*round(" + n + "*ih/(iw*sar)/2)))',setsar=1";
}

// One row of the Single-mode table: a test-name suffix, a change applied to the base preset, and
// the full expected list.
struct Case {
    // Becomes part of the gtest parameter name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    std::function<void(EncodingPreset&)> adjust;
    Args expected;
};

// Every group of the builder in its order, for each branch of the codec, quality, hardware, resolution,
// audio and container rules (mode Single, no trim).
const std::vector<Case>& single_cases()
{
    // A function-local static is built once, on the first call. The instantiation's range, its
    // name generator and every TEST_P body therefore index the same vector, and that first call
    // happens during test registration.
    static const std::vector<Case> cases {
        { "web_optimized_h264", [](EncodingPreset& p) { p.video.resolution = resolution::PresetHeight { 1080 }; },
            with_head({ "-i", kSource, "-c:v", "libx264", "-crf", "23", "-preset", "medium", "-vf", lines_filter(1080),
                "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", kOutput }) },
        { "disabled_is_software", [](EncodingPreset& p) { p.video.hw_acceleration = hw::Disabled {}; },
            with_head({ "-i", kSource, "-c:v", "libx264", "-crf", "23", "-preset", "medium", "-pix_fmt", "yuv420p",
                "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", kOutput }) },
        { "null_speed_preset_is_medium", [](EncodingPreset& p) { p.video.speed_preset.reset(); },
            with_head({ "-i", kSource, "-c:v", "libx264", "-crf", "23", "-preset", "medium", "-pix_fmt", "yuv420p",
                "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", kOutput }) },
        { "crf_speed_preset", [](EncodingPreset& p) { p.video.speed_preset = SpeedPreset::Veryslow; },
            with_head({ "-i", kSource, "-c:v", "libx264", "-crf", "23", "-preset", "veryslow", "-pix_fmt", "yuv420p",
                "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", kOutput }) },
        { "videotoolbox_av1_crf",
            [](EncodingPreset& p) {
                // The expected list pairs the videotoolbox decode flag with the libsvtav1 encoder
                // and quality given as "-q:v". Like every hardware case here, it has no "-pix_fmt"
                // and no speed preset.
                p.video.codec = VideoCodec::AV1;
                p.video.quality_mode = quality::Crf { 30 };
                p.video.hw_acceleration = hw::Forced { HwBackend::VideoToolbox };
            },
            with_head({ "-hwaccel", "videotoolbox", "-i", kSource, "-c:v", "libsvtav1", "-q:v", "30", "-c:a", "aac",
                "-b:a", "128k", "-movflags", "+faststart", kOutput }) },
        { "nvenc_h264_bitrate",
            [](EncodingPreset& p) {
                // Under NVENC, the bitrate mode gives only "-b:v" with no -maxrate/-bufsize cap,
                // unlike the software bitrate cases further down.
                p.video.quality_mode = quality::Bitrate { 4000 };
                p.video.hw_acceleration = hw::Forced { HwBackend::Nvenc };
            },
            with_head({ "-hwaccel", "cuda", "-i", kSource, "-c:v", "h264_nvenc", "-b:v", "4000k", "-c:a", "aac", "-b:a",
                "128k", "-movflags", "+faststart", kOutput }) },
        { "nvenc_av1",
            [](EncodingPreset& p) {
                // The Crf 23 from the base preset is passed to av1_nvenc as "-q:v 23".
                p.video.codec = VideoCodec::AV1;
                p.video.hw_acceleration = hw::Forced { HwBackend::Nvenc };
            },
            with_head({ "-hwaccel", "cuda", "-i", kSource, "-c:v", "av1_nvenc", "-q:v", "23", "-c:a", "aac", "-b:a",
                "128k", "-movflags", "+faststart", kOutput }) },
        { "qsv_h265_mp4_tags_hvc1",
            [](EncodingPreset& p) {
                // For H.265 in MP4, "-tag:v hvc1" comes after "-movflags +faststart" and just
                // before the output.
                p.video.codec = VideoCodec::H265;
                p.video.hw_acceleration = hw::Forced { HwBackend::Qsv };
            },
            with_head({ "-hwaccel", "qsv", "-i", kSource, "-c:v", "hevc_qsv", "-q:v", "23", "-c:a", "aac", "-b:a",
                "128k", "-movflags", "+faststart", "-tag:v", "hvc1", kOutput }) },
        { "qsv_av1_twopass_single_has_no_preset",
            [](EncodingPreset& p) {
                // In Single mode, two-pass quality is expected to give only "-b:v 2500k", with no
                // passes and no preset on this hardware path.
                p.video.codec = VideoCodec::AV1;
                p.video.quality_mode = quality::TwoPass { 2500 };
                p.video.hw_acceleration = hw::Forced { HwBackend::Qsv };
            },
            with_head({ "-hwaccel", "qsv", "-i", kSource, "-c:v", "av1_qsv", "-b:v", "2500k", "-c:a", "aac", "-b:a",
                "128k", "-movflags", "+faststart", kOutput }) },
        { "amf_h264_and_hardware_vp9_rules",
            [](EncodingPreset& p) {
                // The expected list shows the order filter, then "-r", then audio. Having no
                // "-pix_fmt" on a hardware path leaves "-r" directly before "-c:a".
                p.video.hw_acceleration = hw::Forced { HwBackend::Amf };
                p.video.resolution = resolution::PresetHeight { 720 };
                p.video.framerate = framerate::Fixed { 60 };
            },
            with_head({ "-hwaccel", "d3d11va", "-i", kSource, "-c:v", "h264_amf", "-q:v", "23", "-vf",
                lines_filter(720), "-r", "60", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", kOutput }) },
        { "amf_vp9_webm_is_still_hardware",
            [](EncodingPreset& p) {
                // A VP9 request under AMF is expected to give libvpx-vp9 with "-q:v" quality and
                // "-row-mt 1". The hardware decode flag stays, and "-pix_fmt" is left out.
                p.video.codec = VideoCodec::VP9;
                p.video.hw_acceleration = hw::Forced { HwBackend::Amf };
                p.audio.codec = AudioCodec::Opus;
                p.container = Container::Webm;
            },
            with_head({ "-hwaccel", "d3d11va", "-i", kSource, "-c:v", "libvpx-vp9", "-q:v", "23", "-row-mt", "1",
                "-c:a", "libopus", "-b:a", "128k", kOutput }) },
        { "vp9_webm_row_mt",
            [](EncodingPreset& p) {
                // On the software VP9 path in WebM, "-row-mt 1" comes right after the quality.
                // WebM gets no "-movflags" at all.
                p.video.codec = VideoCodec::VP9;
                p.video.quality_mode = quality::Crf { 31 };
                p.audio.codec = AudioCodec::Opus;
                p.audio.bitrate_kbps = 96;
                p.container = Container::Webm;
            },
            with_head({ "-i", kSource, "-c:v", "libvpx-vp9", "-crf", "31", "-row-mt", "1", "-pix_fmt", "yuv420p",
                "-c:a", "libopus", "-b:a", "96k", kOutput }) },
        { "vp9_mkv_no_row_mt",
            [](EncodingPreset& p) {
                // The same VP9 settings in MKV drop "-row-mt", so that flag is tied to the WebM
                // container.
                p.video.codec = VideoCodec::VP9;
                p.video.quality_mode = quality::Crf { 31 };
                p.audio.codec = AudioCodec::Opus;
                p.container = Container::Mkv;
            },
            with_head({ "-i", kSource, "-c:v", "libvpx-vp9", "-crf", "31", "-pix_fmt", "yuv420p", "-c:a", "libopus",
                "-b:a", "128k", kOutput }) },
        { "vp9_bitrate_has_no_cap",
            [](EncodingPreset& p) {
                p.video.codec = VideoCodec::VP9;
                p.video.quality_mode = quality::Bitrate { 1000 };
                // AudioCodec::None replaces the whole "-c:a ... -b:a ..." group with a single
                // "-an".
                p.audio.codec = AudioCodec::None;
                p.container = Container::Mkv;
            },
            with_head(
                { "-i", kSource, "-c:v", "libvpx-vp9", "-b:v", "1000k", "-pix_fmt", "yuv420p", "-an", kOutput }) },
        { "av1_bitrate_cap_without_preset",
            [](EncodingPreset& p) {
                // The bitrate cap is derived from the target: -maxrate is 2 x 3000 = 6000k and
                // -bufsize is 4 x 3000 = 12000k. No speed preset follows for AV1.
                p.video.codec = VideoCodec::AV1;
                p.video.quality_mode = quality::Bitrate { 3000 };
            },
            with_head({ "-i", kSource, "-c:v", "libsvtav1", "-b:v", "3000k", "-maxrate", "6000k", "-bufsize", "12000k",
                "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", kOutput }) },
        { "h264_bitrate_preset_is_always_medium",
            [](EncodingPreset& p) {
                // Here the cap is 400000k and 800000k. The preset is "medium" even though
                // Ultrafast was asked for, so bitrate mode ignores speed_preset for H.264.
                p.video.quality_mode = quality::Bitrate { 200000 };
                p.video.speed_preset = SpeedPreset::Ultrafast;
            },
            with_head({ "-i", kSource, "-c:v", "libx264", "-b:v", "200000k", "-maxrate", "400000k", "-bufsize",
                "800000k", "-preset", "medium", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-movflags",
                "+faststart", kOutput }) },
        { "h264_twopass_single_has_preset",
            [](EncodingPreset& p) {
                // Two-pass in Single mode on libx264 keeps the requested speed preset, "fast",
                // unlike the bitrate mode case above.
                p.video.quality_mode = quality::TwoPass { 2500 };
                p.video.speed_preset = SpeedPreset::Fast;
            },
            with_head({ "-i", kSource, "-c:v", "libx264", "-b:v", "2500k", "-preset", "fast", "-pix_fmt", "yuv420p",
                "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", kOutput }) },
        { "prores_mov",
            [](EncodingPreset& p) {
                // ProRes takes "-crf" as given, but gets no speed preset and no "-pix_fmt".
                p.video.codec = VideoCodec::ProRes;
                p.video.quality_mode = quality::Crf { 0 };
                p.container = Container::Mov;
            },
            with_head({ "-i", kSource, "-c:v", "prores_ks", "-crf", "0", "-c:a", "aac", "-b:a", "128k", "-movflags",
                "+faststart", kOutput }) },
        { "copy_keeps_scale_and_skips_quality",
            [](EncodingPreset& p) {
                // A video copy is expected to add the two "-map" items before "-c:v copy". It
                // drops the quality group even with Crf 99, yet the scale filter still appears.
                p.video.codec = VideoCodec::Copy;
                p.video.quality_mode = quality::Crf { 99 };
                p.video.resolution = resolution::PresetHeight { 720 };
            },
            with_head({ "-i", kSource, "-map", "0:V:0", "-map", "0:a?", "-c:v", "copy", "-vf", lines_filter(720),
                "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", kOutput }) },
        { "h265_mkv_ends_with_audio",
            [](EncodingPreset& p) {
                // MKV output ends with the audio group: there is no "-movflags", and MP3 maps to
                // libmp3lame at the chosen 192k.
                p.video.codec = VideoCodec::H265;
                p.container = Container::Mkv;
                p.audio.codec = AudioCodec::Mp3;
                p.audio.bitrate_kbps = 192;
            },
            with_head({ "-i", kSource, "-c:v", "libx265", "-crf", "23", "-preset", "medium", "-pix_fmt", "yuv420p",
                "-c:a", "libmp3lame", "-b:a", "192k", kOutput }) },
        { "h265_mov_tags_hvc1",
            [](EncodingPreset& p) {
                // MOV, like MP4, gets "+faststart" and, for H.265, the hvc1 tag.
                p.video.codec = VideoCodec::H265;
                p.container = Container::Mov;
            },
            with_head({ "-i", kSource, "-c:v", "libx265", "-crf", "23", "-preset", "medium", "-pix_fmt", "yuv420p",
                "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", "-tag:v", "hvc1", kOutput }) },
        { "audio_none_mono",
            [](EncodingPreset& p) {
                // Even with "-an", the channel option "-ac 1" is still emitted, right after it.
                p.audio.codec = AudioCodec::None;
                p.audio.channels = AudioChannels::Mono;
            },
            with_head({ "-i", kSource, "-c:v", "libx264", "-crf", "23", "-preset", "medium", "-pix_fmt", "yuv420p",
                "-an", "-ac", "1", "-movflags", "+faststart", kOutput }) },
        { "audio_copy_stereo_rate",
            [](EncodingPreset& p) {
                // Copying audio keeps "-c:a copy" with no bitrate, but channel count and sample
                // rate are still passed.
                p.audio.codec = AudioCodec::Copy;
                p.audio.channels = AudioChannels::Stereo;
                p.audio.sample_rate = 44100;
            },
            with_head({ "-i", kSource, "-c:v", "libx264", "-crf", "23", "-preset", "medium", "-pix_fmt", "yuv420p",
                "-c:a", "copy", "-ac", "2", "-ar", "44100", "-movflags", "+faststart", kOutput }) },
        { "custom_letterbox",
            [](EncodingPreset& p) {
                // Letterbox first turns non-square pixels square, then scales down to fit inside
                // 1280x720 and pads the rest with black, centred.
                p.video.resolution = resolution::Custom { 1280, 720 };
                p.video.fit_mode = FitMode::Letterbox;
            },
            with_head({ "-i", kSource, "-c:v", "libx264", "-crf", "23", "-preset", "medium", "-vf",
                "scale=iw*sar:ih,setsar=1,scale=1280:720:force_original_aspect_ratio=decrease,"
                "pad=1280:720:(ow-iw)/2:(oh-ih)/2:color=black,setsar=1",
                "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", kOutput }) },
        { "custom_crop",
            [](EncodingPreset& p) {
                // Crop scales up to cover 640x360 and then cuts the overflow, so no padding is
                // added.
                p.video.resolution = resolution::Custom { 640, 360 };
                p.video.fit_mode = FitMode::Crop;
            },
            with_head({ "-i", kSource, "-c:v", "libx264", "-crf", "23", "-preset", "medium", "-vf",
                "scale=iw*sar:ih,setsar=1,scale=640:360:force_original_aspect_ratio=increase,crop=640:360,setsar=1",
                "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", kOutput }) },
        { "custom_without_fit_mode_squishes",
            [](EncodingPreset& p) {
                // With a custom size and no fit mode, the picture is stretched straight to
                // 640x360.
                p.video.resolution = resolution::Custom { 640, 360 };
            },
            with_head(
                { "-i", kSource, "-c:v", "libx264", "-crf", "23", "-preset", "medium", "-vf", "scale=640:360,setsar=1",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", kOutput }) },
    };
    // A reference to the static is returned, so callers never copy the table.
    return cases;
}

// The parameter is an index into single_cases(), not a Case itself.
class SingleMode : public ::testing::TestWithParam<std::size_t> { };

// Each run starts from a fresh base preset, so one row's change never leaks into another.
TEST_P(SingleMode, BuildsTheExactList)
{
    const Case& c = single_cases()[GetParam()];
    EncodingPreset preset = base_preset();
    c.adjust(preset);
    EXPECT_EQ(build_ok(video_at(kSource), preset), c.expected);
}

// Range evaluates single_cases().size() at registration, so adding a row adds a test
// automatically. The name generator suffixes each test with the row's name.
INSTANTIATE_TEST_SUITE_P(Args, SingleMode, ::testing::Range<std::size_t>(0, single_cases().size()),
    [](const auto& param_info) { return std::string(single_cases()[param_info.param].name); });

// The untouched base preset must give exactly the software list that an explicitly disabled
// hardware setting gives.
TEST(BuildFfmpegArgs, AutoBuildsTheSoftwareListOfDisabled)
{
    EncodingPreset with_auto = base_preset();
    EncodingPreset with_disabled = base_preset();
    with_disabled.video.hw_acceleration = hw::Disabled {};
    EXPECT_EQ(build_ok(video_at(kSource), with_auto), build_ok(video_at(kSource), with_disabled));
}

TEST(BuildFfmpegArgs, FixedFrameRates)
{
    // Rates within a small distance of a whole number are printed as integers. Others get three
    // decimals: 29.9998 is too far from 30 to print as "30", so it prints as "30.000".
    const std::vector<std::pair<double, std::string>> rates {
        { 30.0, "30" },
        { 29.99995, "30" },
        { 30.00004, "30" },
        { 29.97, "29.970" },
        { 23.976, "23.976" },
        { 1.0, "1" },
        { 240.0, "240" },
        { 59.94, "59.940" },
        { 29.9998, "30.000" },
    };
    // Only the value after "-r" and the item after it are checked, so each case stays independent
    // of the rest of the list.
    for (const auto& [fps, text] : rates) {
        EncodingPreset p = base_preset();
        p.video.framerate = framerate::Fixed { fps };
        const Args args = build_ok(video_at(kSource), p);
        const auto at = std::find(args.begin(), args.end(), "-r");
        ASSERT_NE(at, args.end()) << fps;
        EXPECT_EQ(*(at + 1), text) << fps;
        // With the base preset there is no filter, so "-r" and its value sit directly before
        // "-pix_fmt".
        EXPECT_EQ(*(at + 2), "-pix_fmt") << "the rate stands between the filter and the pixel format";
    }
}

// 4:2:0 needs even sides: an odd-sized source at its original size, or an odd preset height, loses one row or
// column; a remux keeps the source untouched.
TEST(BuildFfmpegArgs, OddSizesBecomeEven)
{
    // Each case sets the source size through metadata; an empty filter means no "-vf" is expected
    // at all.
    struct SizeCase {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        std::function<void(EncodingPreset&)> adjust;
        std::optional<std::string> filter;
    };
    // Example: 853x479 becomes trunc(426.5)*2 = 852 by trunc(239.5)*2 = 478.
    const std::string even_original = "scale=trunc(iw/2)*2:trunc(ih/2)*2";
    const SizeCase cases[] = {
        { "odd source", 853, 479, [](EncodingPreset&) {}, even_original },
        { "odd width only", 853, 480, [](EncodingPreset&) {}, even_original },
        { "even source", 852, 478, [](EncodingPreset&) {}, std::nullopt },
        { "odd source, hardware", 853, 479,
            [](EncodingPreset& p) { p.video.hw_acceleration = hw::Forced { HwBackend::Nvenc }; }, even_original },
        { "odd source, remux", 853, 479,
            [](EncodingPreset& p) {
                p.video.codec = VideoCodec::Copy;
                p.audio.codec = AudioCodec::Copy;
            },
            std::nullopt },
        { "odd preset height", 640, 360,
            [](EncodingPreset& p) { p.video.resolution = resolution::PresetHeight { 721 }; }, lines_filter(720) },
    };
    // The size given by video_at is overwritten for each case, and the preset is rebuilt from
    // base_preset, so cases do not affect one another.
    for (const SizeCase& c : cases) {
        Video video = video_at(kSource);
        video.metadata->width = c.width;
        video.metadata->height = c.height;
        EncodingPreset preset = base_preset();
        c.adjust(preset);
        const Args args = build_ok(video, preset);
        const auto vf = std::ranges::find(args, "-vf");
        // For an even source or a full remux, "-vf" must be absent entirely, not just empty.
        if (!c.filter) {
            EXPECT_EQ(vf, args.end()) << c.name;
            continue;
        }
        ASSERT_NE(vf, args.end()) << c.name;
        EXPECT_EQ(*std::next(vf), *c.filter) << c.name;
    }
}

// Both passes use the same log path. The first pass writes nothing and discards audio; only the
// second writes the output with audio. Neither pass carries the speed preset.
TEST(BuildFfmpegArgs, TwoPassPasses)
{
    EncodingPreset p = base_preset();
    p.video.quality_mode = quality::TwoPass { 2500 };
    p.video.resolution = resolution::PresetHeight { 720 };
    p.video.speed_preset = SpeedPreset::Slow;
    p.audio.channels = AudioChannels::Stereo;
    const Video v = video_at(kSource);
    // The same string must appear after "-passlogfile" in both passes for the second to find the
    // first's statistics.
    const std::string log = "/tmp/job-1/passlog";

    // The first pass adds "-fps_mode cfr" and "-an", and sends its output to the null muxer at
    // /dev/null instead of kOutput.
    EXPECT_EQ(build_ok(v, p, encode_mode::FirstPass { log }),
        with_head({ "-i", kSource, "-c:v", "libx264", "-b:v", "2500k", "-vf", lines_filter(720), "-pix_fmt", "yuv420p",
            "-pass", "1", "-passlogfile", log, "-fps_mode", "cfr", "-an", "-f", "null", "/dev/null" }));
    // The second pass carries the audio group and "-ac 2" from the stereo setting, plus the
    // container flags.
    EXPECT_EQ(build_ok(v, p, encode_mode::SecondPass { log }),
        with_head({ "-i", kSource, "-c:v", "libx264", "-b:v", "2500k", "-vf", lines_filter(720), "-pix_fmt", "yuv420p",
            "-pass", "2", "-passlogfile", log, "-c:a", "aac", "-b:a", "128k", "-ac", "2", "-movflags", "+faststart",
            kOutput }));
    // A clip of a two-pass preset is one run, so it keeps the speed preset.
    EXPECT_EQ(build_ok(v, p, encode_mode::Clip { 0, 5 }),
        with_head({ "-ss", "0.000", "-i", kSource, "-t", "5.000", "-c:v", "libx264", "-b:v", "2500k", "-preset", "slow",
            "-vf", lines_filter(720), "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-ac", "2", "-movflags",
            "+faststart", kOutput }));

    // The passes over a piece of the source (a timed sample) are the conversion's passes, seeked as a clip is, with
    // neither the trim nor a speed preset.
    Video trimmed = v;
    // The trim (1, 2) is set to show that passes wrapped in a Clip seek by the clip's 6 and 10 and
    // do not use the trim.
    trimmed.trim = TrimRange { 1, 2 };
    EXPECT_EQ(build_ok(trimmed, p, encode_mode::FirstPass { log, encode_mode::Clip { 6, 10 } }),
        with_head({ "-ss", "6.000", "-i", kSource, "-t", "10.000", "-c:v", "libx264", "-b:v", "2500k", "-vf",
            lines_filter(720), "-pix_fmt", "yuv420p", "-pass", "1", "-passlogfile", log, "-fps_mode", "cfr", "-an",
            "-f", "null", "/dev/null" }));
    EXPECT_EQ(build_ok(trimmed, p, encode_mode::SecondPass { log, encode_mode::Clip { 6, 10 } }),
        with_head({ "-ss", "6.000", "-i", kSource, "-t", "10.000", "-c:v", "libx264", "-b:v", "2500k", "-vf",
            lines_filter(720), "-pix_fmt", "yuv420p", "-pass", "2", "-passlogfile", log, "-c:a", "aac", "-b:a", "128k",
            "-ac", "2", "-movflags", "+faststart", kOutput }));
}

// Example: Clip { 12.25, 5 } puts "-ss 12.250" before "-i" and "-t 5.000" after it. The trim of 1
// to 50 does not appear.
TEST(BuildFfmpegArgs, ClipSeeksBeforeTheInputAndIgnoresTheTrim)
{
    // The second argument to video_at is the duration in seconds. The value 60 leaves the clip's
    // range inside the source.
    Video v = video_at(kSource, 60);
    v.trim = TrimRange { 1, 50 };
    EXPECT_EQ(build_ok(v, base_preset(), encode_mode::Clip { 12.25, 5 }),
        with_head({ "-ss", "12.250", "-i", kSource, "-t", "5.000", "-c:v", "libx264", "-crf", "23", "-preset", "medium",
            "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", kOutput }));
}

// A trim is applied after "-i" as "-ss" then "-to", both absolute times in the source.
TEST(BuildFfmpegArgs, TrimSeeksAfterTheInput)
{
    Video v = video_at(kSource, 10);
    v.trim = TrimRange { 1.5, 4 };
    EXPECT_EQ(build_ok(v, base_preset()),
        with_head({ "-i", kSource, "-ss", "1.500", "-to", "4.000", "-c:v", "libx264", "-crf", "23", "-preset", "medium",
            "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", kOutput }));
    // The passes use the trim too, unchecked.
    v.trim = TrimRange { 0.1234, 99 };
    // Slice [7, 13) is "-i", the source, then the trim. 0.1234 is rounded to "0.123", and 99 is
    // kept although the source lasts 10 seconds.
    const Args first = build_ok(v, base_preset(), encode_mode::FirstPass { "/tmp/log" });
    EXPECT_EQ(Args(first.begin() + 7, first.begin() + 13), (Args { "-i", kSource, "-ss", "0.123", "-to", "99.000" }));
}

// Only Single mode checks that the trim end lies within the duration. Both passes and a Clip
// accept the same trim.
TEST(BuildFfmpegArgs, TrimBeyondTheDurationFailsOnlyInSingleMode)
{
    Video v = video_at(kSource, 10);
    v.trim = TrimRange { 2, 10.002 };
    auto single = build_ffmpeg_args(v, base_preset(), kOutput, encode_mode::Single {});
    ASSERT_FALSE(single.has_value());
    // The error carries the trim start, the trim end and the duration.
    EXPECT_EQ(single.error(), AppError(err::InvalidTrim { 2, 10.002, 10 }));
    EXPECT_TRUE(build_ffmpeg_args(v, base_preset(), kOutput, encode_mode::FirstPass { "/tmp/l" }).has_value());
    EXPECT_TRUE(build_ffmpeg_args(v, base_preset(), kOutput, encode_mode::SecondPass { "/tmp/l" }).has_value());
    EXPECT_TRUE(build_ffmpeg_args(v, base_preset(), kOutput, encode_mode::Clip { 0, 5 }).has_value());

    // An end 0.0005 past the duration is accepted while 0.002 past it is refused, so the allowed
    // excess lies between those two values.
    v.trim = TrimRange { 2, 10.0005 }; // within the tolerance
    EXPECT_TRUE(build_ffmpeg_args(v, base_preset(), kOutput, encode_mode::Single {}).has_value());
}

// A destination's upload limit cuts what would be longer, in every full-conversion mode; a preview clip is its
// own length.
TEST(BuildFfmpegArgs, AMaximumDurationCutsTheOutput)
{
    // after_input holds the items between the source path and "-c:v"; seconds is what
    // output_seconds should report.
    struct CutCase {
        const char* name;
        double duration;
        std::optional<TrimRange> trim;
        EncodeMode mode;
        Args after_input; // up to "-c:v"
        double seconds; // output_seconds
    };
    const std::string log = "/tmp/l";
    // Example: a 10 to 80 trim under a 60-second limit ends at 10 + 60 = 70, and output_seconds
    // gives 60. A 10 to 40 trim is already 30 seconds long, so it keeps its end. A video exactly
    // at the limit gets no "-t".
    const CutCase cases[] = {
        { "longer video", 90, std::nullopt, encode_mode::Single {}, { "-t", "60.000" }, 60 },
        { "longer video, first pass", 90, std::nullopt, encode_mode::FirstPass { log }, { "-t", "60.000" }, 60 },
        { "longer video, second pass", 90, std::nullopt, encode_mode::SecondPass { log }, { "-t", "60.000" }, 60 },
        { "exactly the maximum", 60, std::nullopt, encode_mode::Single {}, {}, 60 },
        { "shorter video", 30, std::nullopt, encode_mode::Single {}, {}, 30 },
        { "longer trim", 90, TrimRange { 10, 80 }, encode_mode::Single {}, { "-ss", "10.000", "-to", "70.000" }, 60 },
        { "shorter trim", 90, TrimRange { 10, 40 }, encode_mode::Single {}, { "-ss", "10.000", "-to", "40.000" }, 30 },
        { "clip", 90, std::nullopt, encode_mode::Clip { 70, 5 }, { "-t", "5.000" }, 60 },
    };
    // SCOPED_TRACE adds the case name to every failure inside the loop.
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        Video v = video_at(kSource, c.duration);
        v.trim = c.trim;
        EncodingPreset p = base_preset();
        p.max_duration_seconds = 60;
        EXPECT_DOUBLE_EQ(output_seconds(v, p), c.seconds);
        const Args args = build_ok(v, p, c.mode);
        const auto input = std::ranges::find(args, "-i");
        const auto codec = std::ranges::find(args, "-c:v");
        ASSERT_TRUE(input != args.end() && codec != args.end());
        // input + 2 skips "-i" and the path. For the clip case, "-ss" sits before "-i", so only
        // the clip's own "-t 5.000" follows, not the limit.
        EXPECT_EQ(Args(input + 2, codec), c.after_input);
    }
    // Without a maximum the whole trim or video comes out.
    Video v = video_at(kSource, 90);
    // With no maximum, output_seconds is the full 90 seconds, or the trim length: 80 - 10 = 70.
    EXPECT_DOUBLE_EQ(output_seconds(v, base_preset()), 90);
    v.trim = TrimRange { 10, 80 };
    EXPECT_DOUBLE_EQ(output_seconds(v, base_preset()), 70);
}

// A copied stream must fit its container, or ffmpeg fails at the start ("Could not find tag for codec"): such a
// preset is refused with a sentence that says which stream and where it would fit.
TEST(BuildFfmpegArgs, ACopiedStreamThatTheContainerCannotHoldIsRefused)
{
    // audio_codec also decides has_audio. problem holds the exact expected InvalidConfig sentence,
    // or nothing when the build must succeed.
    struct CopyCase {
        const char* name;
        std::string video_codec;
        std::optional<std::string> audio_codec;
        std::function<void(EncodingPreset&)> adjust;
        std::optional<std::string> problem;
        std::vector<std::string> later_audio = {}; // the codecs of the second and later audio tracks
    };
    // Returns an adjust function that copies both streams into the given container. The container
    // is captured by value, so each case keeps its own.
    const auto copy_both = [](Container c) {
        return [c](EncodingPreset& p) {
            p.video.codec = VideoCodec::Copy;
            p.audio.codec = AudioCodec::Copy;
            p.container = c;
        };
    };
    // Only copied streams are checked: once a stream is encoded, as in the last two plain cases,
    // the source codec no longer has to fit the container.
    const CopyCase cases[] = {
        { "H.264 and AAC into MP4", "h264", "aac", copy_both(Container::Mp4), std::nullopt },
        { "H.264 into WebM", "h264", "opus", copy_both(Container::Webm),
            "H.264 video cannot be copied into WebM: choose MP4, MKV or MOV, or another video codec." },
        { "PCM into MP4", "h264", "pcm_s16le", copy_both(Container::Mp4),
            "PCM audio cannot be copied into MP4: choose MKV or MOV, or another audio codec." },
        { "PCM into MOV", "h264", "pcm_s16le", copy_both(Container::Mov), std::nullopt },
        { "anything into MKV", "theora", "truehd", copy_both(Container::Mkv), std::nullopt },
        { "an unnamed codec is named in upper case", "cinepak", std::nullopt, copy_both(Container::Mp4),
            "CINEPAK video cannot be copied into MP4: choose MKV, or another video codec." },
        { "PCM encoded to AAC for MP4", "h264", "pcm_s16le",
            [](EncodingPreset& p) { p.video.codec = VideoCodec::Copy; }, std::nullopt },
        { "VP9 re-encoded to H.264", "vp9", "opus", [](EncodingPreset& p) { p.audio.codec = AudioCodec::Aac; },
            std::nullopt },
        // A copy takes every audio track along; an encode only ffmpeg's one choice.
        { "a second track of PCM with a copied video", "h264", "aac", copy_both(Container::Mp4),
            "PCM audio cannot be copied into MP4: choose MKV or MOV, or another audio codec.", { "pcm_s24le" } },
        { "a second track of PCM with an encoded video", "h264", "aac",
            [](EncodingPreset& p) { p.audio.codec = AudioCodec::Copy; }, std::nullopt, { "pcm_s24le" } },
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Video v = video_at(kSource);
        v.metadata->video_codec = c.video_codec;
        v.metadata->audio_codec = c.audio_codec;
        v.metadata->has_audio = c.audio_codec.has_value();
        // audio_codecs lists every audio track, starting with the first track's codec, so the
        // second-track cases must rebuild it from audio_codec and later_audio.
        if (!c.later_audio.empty()) {
            v.metadata->audio_codecs = std::vector { *c.audio_codec };
            v.metadata->audio_codecs->insert(
                v.metadata->audio_codecs->end(), c.later_audio.begin(), c.later_audio.end());
        }
        EncodingPreset p = base_preset();
        c.adjust(p);
        auto args = build_ffmpeg_args(v, p, kOutput, encode_mode::Single {});
        if (!c.problem) {
            // This branch also runs error() on failure to print the message; with a value present,
            // the operand is never evaluated.
            EXPECT_TRUE(args.has_value()) << args.error().message();
        } else {
            ASSERT_FALSE(args.has_value());
            EXPECT_EQ(args.error(), AppError(err::InvalidConfig { *c.problem }));
        }
    }
}

// A preset that is incompatible on its own is reported before missing metadata, and missing
// metadata before the reversed 5 to 1 trim, which is never reported here.
TEST(BuildFfmpegArgs, FailuresComeInCheckOrder)
{
    EncodingPreset bad = base_preset();
    bad.video.codec = VideoCodec::VP9; // not in mp4
    Video unprobed = video_at(kSource);
    unprobed.metadata.reset();
    unprobed.trim = TrimRange { 5, 1 };

    auto invalid = build_ffmpeg_args(unprobed, bad, kOutput, encode_mode::Single {});
    ASSERT_FALSE(invalid.has_value());
    // The message names the codec, the audio codec and the container in that fixed form.
    EXPECT_EQ(invalid.error().message(), "invalid encoding config: incompatible: codec=VP9 audio=Aac container=Mp4");

    auto no_metadata = build_ffmpeg_args(unprobed, base_preset(), kOutput, encode_mode::Single {});
    ASSERT_FALSE(no_metadata.has_value());
    EXPECT_EQ(no_metadata.error(), AppError(err::InvalidConfig { "video has no metadata; probe it first" }));
}

// In Clip mode, index 8 is the "-ss" value and index 12 is the "-t" value, after the seven-item
// head. 0.0004 rounds to "0.000" and 59.9996 to "60.000".
TEST(BuildFfmpegArgs, SecondsHaveThreeDecimals)
{
    const Args args = build_ok(video_at(kSource, 100), base_preset(), encode_mode::Clip { 0.0004, 59.9996 });
    EXPECT_EQ(args[8], "0.000");
    EXPECT_EQ(args[12], "60.000");
}

// A path that starts with "-" or contains a colon before any slash gets a "./" prefix on input and
// output alike. An absolute path is left alone.
TEST(BuildFfmpegArgs, OutsidePathsCannotBeReadAsOptionsOrProtocols)
{
    const Args args = build_ok(video_at("-x.mp4"), base_preset(), encode_mode::Single {}, "pipe:1");
    // Index 8 is the input path in Single mode.
    EXPECT_EQ(args[8], "./-x.mp4");
    EXPECT_EQ(args.back(), "./pipe:1");
    const Args relative
        = build_ok(video_at("concat:a.mp4|b.mp4"), base_preset(), encode_mode::Single {}, "clips/http:x.mp4");
    // A relative path is prefixed whole: every character after "./" is kept unchanged, including
    // the "|".
    EXPECT_EQ(relative[8], "./concat:a.mp4|b.mp4");
    EXPECT_EQ(relative.back(), "./clips/http:x.mp4");
}

// Bytes that are not valid UTF-8 are each replaced by the three-byte sequence shown, in both the
// input path and the output path.
TEST(BuildFfmpegArgs, InvalidUtf8InPathsBecomesReplacementCharacters)
{
    const Args args
        = build_ok(video_at("/media/caf\xE9.mov"), base_preset(), encode_mode::Single {}, "/media/out\xFF.mp4");
    EXPECT_EQ(args[8], "/media/caf\xEF\xBF\xBD.mov");
    EXPECT_EQ(args.back(), "/media/out\xEF\xBF\xBD.mp4");
}

} // namespace
} // namespace reelmint::ffmpeg
