// Sources people really have: odd-sized and rotated phone clips, and audio files whose only picture is a cover.
// Each one is made by the real ffmpeg, probed by the real ffprobe and converted for real.

#include "db/builtin_presets.hpp"
#include "ffmpeg/args.hpp"
#include "ffmpeg/probe.hpp"
#include "ffmpeg/process.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace reelmint::ffmpeg {
namespace {

using namespace model;
using testing::run_tool;
using testing::TempDir;
namespace fs = std::filesystem;

// What a phone writes, at test scale: H.264 + AAC, `size` as stored.
fs::path make_phone_clip(const fs::path& file, const std::string& size, const std::string& pix_fmt)
{
    return testing::make_clip(file, { .size = "854x480", .filter = "scale=" + size, .pix_fmt = pix_fmt });
}

using testing::probed_video;

// Converts with `preset` as a job would and probes the output.
Result<VideoMetadata> convert(const Video& video, const EncodingPreset& preset, const fs::path& output)
{
    REELMINT_RETURN_IF_ERROR(testing::convert_single(video, preset, output));
    return probe_video(output);
}

// 853x479 cannot be 4:2:0: each built-in preset either rounds it down to 852x478 or, remuxing, keeps it.
TEST(PhoneClips, AnOddSizedClipConvertsWithEveryBuiltInPreset)
{
    TempDir dir;
    // 4:4:4 is the one layout x264 stores at an odd size.
    const Video video = probed_video(make_phone_clip(dir / "odd.mp4", "853:479", "yuv444p"));
    ASSERT_EQ(video.metadata->width, 853U);
    ASSERT_EQ(video.metadata->height, 479U);
    for (const EncodingPreset& preset : db::BUILTIN_PRESETS) {
        SCOPED_TRACE(preset.name);
        auto out = convert(video, preset, dir / (preset.id.to_string() + ".mp4"));
        ASSERT_TRUE(out.has_value()) << out.error().message();
        if (preset.video.codec == VideoCodec::Copy) {
            EXPECT_EQ(std::pair(out->width, out->height), std::pair(853U, 479U));
            continue;
        }
        EXPECT_EQ(out->width % 2, 0U);
        EXPECT_EQ(out->height % 2, 0U);
        if (std::holds_alternative<resolution::Original>(preset.video.resolution))
            EXPECT_EQ(std::pair(out->width, out->height), std::pair(852U, 478U));
        else
            EXPECT_EQ(out->height, 1080U);
    }
}

// Held upright, a phone stores a landscape frame and a quarter turn in the display matrix; what the user sees
// and what every conversion produces is the portrait frame.
TEST(PhoneClips, ARotatedClipIsMeasuredAndConvertedUpright)
{
    TempDir dir;
    const fs::path stored = make_phone_clip(dir / "stored.mp4", "640:360", "yuv420p");
    const fs::path source = dir / "upright.mp4";
    run_tool({ "ffmpeg", "-v", "error", "-y", "-i", stored.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
        source.string() });
    const Video video = probed_video(source);
    EXPECT_EQ(std::pair(video.metadata->width, video.metadata->height), std::pair(360U, 640U));
    // The pixels turn with the picture: 1281:1280 as stored is 1280:1281 upright.
    EXPECT_EQ(video.metadata->sample_aspect, "1280:1281");

    struct Case {
        const char* name;
        ResolutionMode resolution;
        std::optional<FitMode> fit;
        std::uint32_t width;
        std::uint32_t height;
    };
    const Case cases[] = {
        { "original", resolution::Original {}, {}, 360, 640 },
        // The clip was squeezed from 854x480 (sample aspect 1281:1280): the picture shown is 854:480 on its side,
        // which at 320 columns and square pixels is 320x570.
        { "scaled: the line count is the shorter side", resolution::PresetHeight { 320 }, {}, 320, 570 },
        { "letterboxed to portrait", resolution::Custom { 270, 480 }, FitMode::Letterbox, 270, 480 },
        { "cropped to portrait", resolution::Custom { 180, 240 }, FitMode::Crop, 180, 240 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncodingPreset preset = testing::base_preset();
        preset.video.resolution = c.resolution;
        preset.video.fit_mode = c.fit;
        preset.video.speed_preset = SpeedPreset::Ultrafast;
        auto out = convert(video, preset, dir / (std::string(c.name) + ".mp4"));
        ASSERT_TRUE(out.has_value()) << out.error().message();
        EXPECT_EQ(std::pair(out->width, out->height), std::pair(c.width, c.height));
    }
}

// An MP3 whose only picture is its album cover: no video to convert, said plainly.
TEST(PhoneClips, AnAudioFileWithOnlyACoverPictureIsNoVideo)
{
    TempDir dir;
    const fs::path cover = dir / "cover.png";
    run_tool({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=300x300", "-frames:v", "1",
        cover.string() });
    const fs::path song = dir / "song.mp3";
    run_tool({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-i",
        cover.string(), "-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-c:v", "png", "-disposition:v:0",
        "attached_pic", "-id3v2_version", "3", song.string() });
    auto probed = probe_video(song);
    ASSERT_FALSE(probed.has_value());
    EXPECT_EQ(probed.error(),
        AppError(err::ProbeFailed { "no video stream: only a cover picture (an audio file with album art?)" }));

    // A video that also carries a cover keeps its own picture's size, whichever stream comes first.
    const fs::path clip = make_phone_clip(dir / "clip.mp4", "320:240", "yuv420p");
    const fs::path with_cover = dir / "with-cover.mp4";
    run_tool({ "ffmpeg", "-v", "error", "-y", "-i", cover.string(), "-i", clip.string(), "-map", "0:v", "-map", "1:v",
        "-map", "1:a", "-c", "copy", "-disposition:v:0", "attached_pic", with_cover.string() });
    auto both = probe_video(with_cover);
    ASSERT_TRUE(both.has_value()) << both.error().message();
    EXPECT_EQ(std::pair(both->width, both->height), std::pair(320U, 240U));
    EXPECT_EQ(both->video_codec, "h264");
}

} // namespace
} // namespace reelmint::ffmpeg
