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

TEST(HwAccel, DebiansFfmpegOffersNvencAndQsvEncoders)
{
    auto list = detect_hw_encoders();
    ASSERT_TRUE(list.has_value()) << list.error().message();
    // Debian 12 builds ffmpeg 5.1 with the NVENC and Quick Sync H.264/HEVC encoders, and no AV1 ones.
    EXPECT_EQ(
        *list, (HwBackendList { { HwBackend::Nvenc, true, true, false }, { HwBackend::Qsv, true, true, false } }));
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
    EXPECT_EQ(write_hw_backend_list(*refreshed),
        R"([{"backend":"nvenc","h264":true,"h265":true,"av1":false},)"
        R"({"backend":"qsv","h264":true,"h265":true,"av1":false}])");
}

// Fakes: encoder lists of hardware this machine does not have, and scripted failures.
TEST(HwAccel, FakeFfmpegEncoderLists)
{
    TempDir dir;
    const fs::path args_file = dir / "args.txt";
    const fs::path apple = write_fake_tool(dir / "fake-ffmpeg-videotoolbox",
        "printf '%s ' \"$@\" > '" + args_file.string()
            + "'\n"
              "echo 'Encoders:'; echo ' V....D h264_videotoolbox VideoToolbox H.264 Encoder (codec h264)';"
              "printf ' V....D hevc_videotoolbox \\377\\376 (codec hevc)\\n'; echo ' V..... h264_amf AMD AMF'");
    auto list = detect_hw_encoders_with(apple);
    ASSERT_TRUE(list.has_value()) << list.error().message();
    EXPECT_EQ(*list,
        (HwBackendList { { HwBackend::VideoToolbox, true, true, false }, { HwBackend::Amf, true, false, false } }));
    std::ifstream in(args_file);
    std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(args, "-hide_banner -encoders ");

    const fs::path failing = write_fake_tool(dir / "fake-ffmpeg-fails", "echo h264_nvenc; exit 1");
    EXPECT_EQ(detect_hw_encoders_with(failing).value(), HwBackendList {}) << "a failing ffmpeg lists nothing";

    auto missing = detect_hw_encoders_with(dir / "no-such-ffmpeg");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is<err::Io>());
    EXPECT_EQ(missing.error().message(), "io error: No such file or directory (os error 2)");
}

} // namespace
} // namespace reelmint::ffmpeg
