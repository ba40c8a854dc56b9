#include "ffmpeg/hwaccel.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace reelmint::ffmpeg {
namespace {

using model::HwBackend;
using testing::TempDir;
using testing::write_fake_tool;
namespace fs = std::filesystem;

// Debian 12 builds ffmpeg 5.1 with the NVENC and Quick Sync H.264/HEVC encoders on every machine; without the
// hardware (as here) they cannot encode a frame, so none is available.
TEST(HwAccel, ListedEncodersWithoutTheirHardwareAreNotAvailable)
{
    const std::string listed = testing::run_tool({ "ffmpeg", "-hide_banner", "-encoders" });
    EXPECT_EQ(parse_hw_encoder_list(listed),
        (HwBackendList { { HwBackend::Nvenc, true, true, false }, { HwBackend::Qsv, true, true, false } }));
    for (const char* encoder : { "h264_nvenc", "hevc_nvenc", "h264_qsv", "hevc_qsv" })
        EXPECT_FALSE(encoder_works("ffmpeg", encoder)) << encoder;
    EXPECT_TRUE(encoder_works("ffmpeg", "libx264")) << "the test encode itself is sound";

    auto list = detect_hw_encoders();
    ASSERT_TRUE(list.has_value()) << list.error().message();
    EXPECT_EQ(*list, HwBackendList {});
}

// A forced backend runs only where the detection found it working for the preset's codec; anywhere else the
// preset runs in software and the sentence says why. Presets that force nothing are left alone.
TEST(HwAccel, AForcedBackendThatCannotRunFallsBackToSoftware)
{
    using model::VideoCodec;
    const HwBackendList working { { HwBackend::Nvenc, true, false, false }, { HwBackend::Qsv, true, true, true } };
    struct Case {
        const char* name;
        model::HwAccelMode mode;
        VideoCodec codec;
        std::optional<std::string> fallback;
    };
    const Case cases[] = {
        { "nvenc H.264 works", model::hw::Forced { HwBackend::Nvenc }, VideoCodec::H264, std::nullopt },
        { "nvenc without its H.265 encoder", model::hw::Forced { HwBackend::Nvenc }, VideoCodec::H265,
            "NVENC cannot encode H.265 on this machine, so this was encoded in software." },
        { "nvenc decoding for VP9", model::hw::Forced { HwBackend::Nvenc }, VideoCodec::VP9, std::nullopt },
        { "qsv AV1 works", model::hw::Forced { HwBackend::Qsv }, VideoCodec::AV1, std::nullopt },
        { "amf not found", model::hw::Forced { HwBackend::Amf }, VideoCodec::H264,
            "AMF is not available on this machine, so this was encoded in software." },
        { "videoToolbox never on Linux", model::hw::Forced { HwBackend::VideoToolbox }, VideoCodec::VP9,
            "VideoToolbox is not available on this machine, so this was encoded in software." },
        // Nothing is encoded: the same output without the backend's decoding, so nothing to say.
        { "a copy", model::hw::Forced { HwBackend::Amf }, VideoCodec::Copy, std::nullopt },
        { "auto", model::hw::Auto {}, VideoCodec::H264, std::nullopt },
        { "disabled", model::hw::Disabled {}, VideoCodec::H264, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::EncodingPreset preset = testing::base_preset();
        preset.video.hw_acceleration = c.mode;
        preset.video.codec = c.codec;
        const RunnablePreset runnable = runnable_on(preset, working);
        EXPECT_EQ(runnable.fallback, c.fallback);
        model::EncodingPreset expected = preset;
        if (c.fallback || c.codec == VideoCodec::Copy)
            expected.video.hw_acceleration = model::hw::Disabled {};
        EXPECT_EQ(runnable.preset, expected);
    }
}

TEST(HwAccel, ProcessWideCacheDetectsOnceUntilRefreshed)
{
    auto first = detect_hw_accel();
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_EQ(hw_accel_cache().cached(), *first);
    EXPECT_EQ(detect_hw_accel().value(), *first);
    auto refreshed = refresh_hw_accel();
    ASSERT_TRUE(refreshed.has_value());
    EXPECT_EQ(*refreshed, *first);
}

// Fakes: encoder lists of hardware this machine does not have, and scripted failures. Each stand-in encodes a
// frame only with the encoders its script lets through, as a machine with that hardware would.
TEST(HwAccel, FakeFfmpegEncoderLists)
{
    TempDir dir;
    const fs::path calls_file = dir / "calls.txt";
    const fs::path apple = write_fake_tool(dir / "fake-ffmpeg-videotoolbox",
        "printf '%s ' \"$@\" >> '" + calls_file.string() + "'; echo >> '" + calls_file.string()
            + "'\n"
              "case \"$*\" in *-encoders*)\n"
              "echo 'Encoders:'; echo ' V....D h264_videotoolbox VideoToolbox H.264 Encoder (codec h264)';"
              "printf ' V....D hevc_videotoolbox \\377\\376 (codec hevc)\\n'; echo ' V..... h264_amf AMD AMF';"
              "echo ' V..... hevc_amf AMD AMF'; exit 0;;\n"
              "esac\n"
              "case \"$*\" in *'-c:v h264_videotoolbox '*|*'-c:v hevc_videotoolbox '*|*'-c:v h264_amf '*) exit 0;; "
              "esac\n"
              "echo 'Cannot load the driver' >&2; exit 1");
    auto list = detect_hw_encoders_with(apple);
    ASSERT_TRUE(list.has_value()) << list.error().message();
    EXPECT_EQ(*list,
        (HwBackendList { { HwBackend::VideoToolbox, true, true, false }, { HwBackend::Amf, true, false, false } }));
    std::ifstream in(calls_file);
    std::vector<std::string> calls;
    for (std::string line; std::getline(in, line);)
        calls.push_back(line);
    ASSERT_EQ(calls.size(), 5U) << "the listing, then one test encode per listed encoder";
    EXPECT_EQ(calls[0], "-hide_banner -encoders ");
    EXPECT_EQ(calls[1],
        "-hide_banner -loglevel error -f lavfi -i color=c=black:s=256x256:r=25 -frames:v 1 -c:v h264_videotoolbox -f "
        "null - ");

    // Listed, but none encodes: no backend at all.
    const fs::path listed_only = write_fake_tool(dir / "fake-ffmpeg-listed-only",
        "case \"$*\" in *-encoders*) echo ' V..... h264_nvenc NVIDIA'; echo ' V..... av1_qsv Intel'; exit 0;; esac\n"
        "echo 'Cannot load libcuda.so.1' >&2; exit 1");
    EXPECT_EQ(detect_hw_encoders_with(listed_only).value(), HwBackendList {});

    const fs::path failing = write_fake_tool(dir / "fake-ffmpeg-fails", "echo h264_nvenc; exit 1");
    EXPECT_EQ(detect_hw_encoders_with(failing).value(), HwBackendList {}) << "a failing ffmpeg lists nothing";

    auto missing = detect_hw_encoders_with(dir / "no-such-ffmpeg");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is<err::Io>());
    EXPECT_EQ(missing.error().message(),
        "io error: cannot run " + (dir / "no-such-ffmpeg").string() + ": No such file or directory (os error 2)");
}

} // namespace
} // namespace reelmint::ffmpeg
