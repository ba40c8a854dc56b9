// Every software shape of the argument builder, run by the real ffmpeg on generated clips, each output probed.

#include "ffmpeg/args.hpp"
#include "ffmpeg/probe.hpp"
#include "ffmpeg/process.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace reelmint::ffmpeg {
namespace {

using namespace model;
using testing::base_preset;
using testing::ClipSpec;
using testing::make_clip;
using testing::TempDir;
namespace fs = std::filesystem;

// Single runs one encode. Trimmed runs one encode with a 0.5 to 1.5 second trim. Clip uses the
// Clip mode. TwoPass runs a first and a second pass, trimmed as well when the source has no audio.
enum class Run { Single, Trimmed, Clip, TwoPass };

// framerate left empty expects the source's 25, and the 2.0 second default duration matches the
// generated clip.
struct Expect {
    Expect(std::string codec, std::uint32_t w, std::uint32_t h, std::optional<std::string> audio,
        std::optional<double> fps = std::nullopt, double seconds = 2.0)
        : video_codec(std::move(codec))
        , width(w)
        , height(h)
        , audio_codec(std::move(audio))
        , framerate(fps)
        , duration(seconds)
    {
    }
    std::string video_codec;
    std::uint32_t width;
    std::uint32_t height;
    std::optional<std::string> audio_codec; // absent: no audio stream
    std::optional<double> framerate; // absent: the source's 25
    double duration;
};

// name becomes the test's name suffix, adjust changes the base preset, and source_audio decides
// whether the generated clip has an audio track.
struct Shape {
    const char* name;
    std::function<void(EncodingPreset&)> adjust;
    Run run = Run::Single;
    bool source_audio = true;
    Expect expect;
};

const std::vector<Shape>& shapes()
{
    // Built once; the parameter is an index into this list, so the range and names at
    // instantiation and each test body all see the same order.
    static const std::vector<Shape> all {
        { "h264_crf_height_aac_mp4", [](EncodingPreset& p) { p.video.resolution = resolution::PresetHeight { 96 }; },
            Run::Single, true, { "h264", 128, 96, "aac" } },
        { "h264_bitrate_mp3_stereo_rate_mkv",
            [](EncodingPreset& p) {
                // The codec is unchanged, so the base preset's H.264 is encoded at a bitrate of
                // 300 instead of a CRF.
                p.video.quality_mode = quality::Bitrate { 300 };
                // Codec, bitrate, channels and sample rate, in that order, replace the whole audio
                // setting.
                p.audio = { AudioCodec::Mp3, 96, AudioChannels::Stereo, 44100 };
                p.container = Container::Mkv;
            },
            Run::Single, true, { "h264", 160, 120, "mp3" } },
        { "h264_twopass_mp4",
            [](EncodingPreset& p) {
                p.video.quality_mode = quality::TwoPass { 300 };
                p.audio.channels = AudioChannels::Stereo;
            },
            Run::TwoPass, true, { "h264", 160, 120, "aac" } },
        { "h264_twopass_clip",
            [](EncodingPreset& p) {
                p.video.quality_mode = quality::TwoPass { 300 };
                // The two-pass clip uses the ultrafast speed preset.
                p.video.speed_preset = SpeedPreset::Ultrafast;
            },
            Run::Clip, true, { "h264", 160, 120, "aac", std::nullopt, 0.5 } },
        { "h265_crf_mp4_hvc1",
            [](EncodingPreset& p) {
                // ffprobe reports H.265 as hevc, which is the name the expectation uses.
                p.video.codec = VideoCodec::H265;
                p.video.speed_preset = SpeedPreset::Ultrafast;
            },
            Run::Single, true, { "hevc", 160, 120, "aac" } },
        { "h265_bitrate_opus_mkv",
            [](EncodingPreset& p) {
                p.video.codec = VideoCodec::H265;
                p.video.quality_mode = quality::Bitrate { 300 };
                p.audio.codec = AudioCodec::Opus;
                p.container = Container::Mkv;
            },
            Run::Single, true, { "hevc", 160, 120, "opus" } },
        { "h265_twopass_mov",
            [](EncodingPreset& p) {
                p.video.codec = VideoCodec::H265;
                p.video.quality_mode = quality::TwoPass { 300 };
                p.container = Container::Mov;
            },
            Run::TwoPass, true, { "hevc", 160, 120, "aac" } },
        { "vp9_crf_opus_webm",
            [](EncodingPreset& p) {
                p.video.codec = VideoCodec::VP9;
                p.video.quality_mode = quality::Crf { 40 };
                p.audio.codec = AudioCodec::Opus;
                p.container = Container::Webm;
            },
            Run::Single, true, { "vp9", 160, 120, "opus" } },
        { "vp9_bitrate_no_audio_mkv",
            [](EncodingPreset& p) {
                p.video.codec = VideoCodec::VP9;
                p.video.quality_mode = quality::Bitrate { 200 };
                // No audio codec means the output must have no audio stream, although the source
                // has one.
                p.audio.codec = AudioCodec::None;
                p.container = Container::Mkv;
            },
            Run::Single, true, { "vp9", 160, 120, std::nullopt } },
        { "vp9_twopass_webm",
            [](EncodingPreset& p) {
                p.video.codec = VideoCodec::VP9;
                p.video.quality_mode = quality::TwoPass { 200 };
                p.audio.codec = AudioCodec::Opus;
                p.container = Container::Webm;
            },
            Run::TwoPass, true, { "vp9", 160, 120, "opus" } },
        { "av1_crf_mp4",
            [](EncodingPreset& p) {
                p.video.codec = VideoCodec::AV1;
                p.video.quality_mode = quality::Crf { 50 };
            },
            Run::Single, true, { "av1", 160, 120, "aac" } },
        { "av1_bitrate_webm",
            [](EncodingPreset& p) {
                p.video.codec = VideoCodec::AV1;
                p.video.quality_mode = quality::Bitrate { 200 };
                p.audio.codec = AudioCodec::Opus;
                p.container = Container::Webm;
            },
            Run::Single, true, { "av1", 160, 120, "opus" } },
        { "prores_mov",
            [](EncodingPreset& p) {
                p.video.codec = VideoCodec::ProRes;
                // ProRes is given a Crf of 0 and must still probe as prores.
                p.video.quality_mode = quality::Crf { 0 };
                p.container = Container::Mov;
            },
            Run::Single, true, { "prores", 160, 120, "aac" } },
        { "copy_both_streams_mkv",
            [](EncodingPreset& p) {
                // Nothing is re-encoded, so the output must probe as the source's own H.264 and
                // AAC at 160x120.
                p.video.codec = VideoCodec::Copy;
                p.audio.codec = AudioCodec::Copy;
                p.container = Container::Mkv;
            },
            Run::Single, true, { "h264", 160, 120, "aac" } },
        { "letterbox",
            [](EncodingPreset& p) {
                // Letterbox must give exactly the requested 200x100 frame.
                p.video.resolution = resolution::Custom { 200, 100 };
                p.video.fit_mode = FitMode::Letterbox;
            },
            Run::Single, true, { "h264", 200, 100, "aac" } },
        { "crop",
            [](EncodingPreset& p) {
                // Crop must give exactly the requested 100x100 frame.
                p.video.resolution = resolution::Custom { 100, 100 };
                p.video.fit_mode = FitMode::Crop;
            },
            Run::Single, true, { "h264", 100, 100, "aac" } },
        { "squish",
            [](EncodingPreset& p) {
                // The fit mode stays as base_preset sets it, and the output must still be exactly
                // 90x60.
                p.video.resolution = resolution::Custom { 90, 60 };
            },
            Run::Single, true, { "h264", 90, 60, "aac" } },
        { "fixed_whole_rate", [](EncodingPreset& p) { p.video.framerate = framerate::Fixed { 15 }; }, Run::Single, true,
            { "h264", 160, 120, "aac", 15.0 } },
        { "fixed_ntsc_rate", [](EncodingPreset& p) { p.video.framerate = framerate::Fixed { 29.97 }; }, Run::Single,
            true, { "h264", 160, 120, "aac", 29.97 } },
        { "audio_none_mono",
            [](EncodingPreset& p) {
                // The empty last field leaves the sample rate unset.
                p.audio = { AudioCodec::None, 128, AudioChannels::Mono, {} };
            },
            Run::Single, true, { "h264", 160, 120, std::nullopt } },
        { "aac_mono_on_silent_source", [](EncodingPreset& p) { p.audio.channels = AudioChannels::Mono; }, Run::Single,
            false, { "h264", 160, 120, std::nullopt } },
        { "clip", [](EncodingPreset&) {}, Run::Clip, true, { "h264", 160, 120, "aac", std::nullopt, 0.5 } },
        { "trimmed", [](EncodingPreset&) {}, Run::Trimmed, true, { "h264", 160, 120, "aac", std::nullopt, 1.0 } },
        { "trimmed_twopass", [](EncodingPreset& p) { p.video.quality_mode = quality::TwoPass { 300 }; }, Run::TwoPass,
            false, { "h264", 160, 120, std::nullopt, std::nullopt, 1.0 } },
    };
    return all;
}

// The parameter is the position of a Shape in shapes().
class RealEncode : public ::testing::TestWithParam<std::size_t> { };

TEST_P(RealEncode, OutputProbesAsExpected)
{
    const Shape& shape = shapes()[GetParam()];
    TempDir dir;
    // Every shape starts from a 2 second, 25 fps, 160x120 clip; only the audio track depends on
    // the shape.
    const fs::path source = make_clip(dir / "source.mp4", ClipSpec { 2.0, "25", "160x120", shape.source_audio });
    auto metadata = probe_video(source);
    ASSERT_TRUE(metadata.has_value()) << metadata.error().message();

    Video video = testing::video_at(source.string());
    // Gives the argument builder the probed stream facts of the real source file.
    video.metadata = *metadata;
    EncodingPreset preset = base_preset();
    shape.adjust(preset);
    const char* extension[] = { ".mp4", ".mkv", ".mov", ".webm" };
    // Indexes extension by the container's integer value, so this needs Container's values to be
    // Mp4, Mkv, Mov and Webm as 0 to 3.
    const fs::path output = dir / (std::string("output") + extension[static_cast<int>(preset.container)]);

    std::vector<std::vector<std::string>> runs;
    // A failing ASSERT inside the lambda leaves only the lambda, so the test stops through the
    // HasFatalFailure check after the switch.
    const auto add = [&](EncodeMode mode) {
        auto args = build_ffmpeg_args(video, preset, output, std::move(mode));
        ASSERT_TRUE(args.has_value()) << args.error().message();
        runs.push_back(std::move(*args));
    };
    switch (shape.run) {
    case Run::Single:
        add(encode_mode::Single {});
        break;
    case Run::Trimmed:
        // A 0.5 to 1.5 second trim gives the 1.0 second output that the trimmed shape expects.
        video.trim = TrimRange { 0.5, 1.5 };
        add(encode_mode::Single {});
        break;
    case Run::Clip:
        // The clip shapes expect a 0.5 second output from this mode.
        add(encode_mode::Clip { 1.0, 0.5 });
        break;
    case Run::TwoPass:
        // Only trimmed_twopass has no source audio, and its expectation is the 1.0 second trim.
        if (!shape.source_audio)
            video.trim = TrimRange { 0.5, 1.5 };
        // Both passes point at the same log path, so the second pass reads what the first one
        // wrote.
        add(encode_mode::FirstPass { dir / "pass" / "log" });
        add(encode_mode::SecondPass { dir / "pass" / "log" });
        // The log directory is made before either run starts.
        fs::create_directories(dir / "pass");
        break;
    }
    if (HasFatalFailure())
        return;
    for (auto& args : runs) {
        // Runs in order, so the first pass always finishes before the second begins; the first
        // failure stops the test.
        auto ran = run_ffmpeg(args);
        ASSERT_TRUE(ran.has_value()) << ran.error().message();
    }
    if (shape.run == Run::TwoPass) {
        EXPECT_FALSE(fs::is_empty(dir / "pass")) << "the first pass wrote its log";
    }

    auto out = probe_video(output);
    ASSERT_TRUE(out.has_value()) << out.error().message();
    const Expect& e = shape.expect;
    EXPECT_EQ(out->video_codec, e.video_codec);
    EXPECT_EQ(out->width, e.width);
    EXPECT_EQ(out->height, e.height);
    EXPECT_EQ(out->audio_codec, e.audio_codec);
    EXPECT_EQ(out->has_audio, e.audio_codec.has_value());
    // A tolerance of 0.05 frames per second still tells 29.97 apart from 30 and 25.
    EXPECT_NEAR(out->framerate, e.framerate.value_or(25.0), 0.05);
    EXPECT_NEAR(out->duration_seconds, e.duration, 0.15);
}

// One test per shape, named by the shape's name.
INSTANTIATE_TEST_SUITE_P(Software, RealEncode, ::testing::Range<std::size_t>(0, shapes().size()),
    [](const auto& param_info) { return std::string(shapes()[param_info.param].name); });

} // namespace
} // namespace reelmint::ffmpeg
