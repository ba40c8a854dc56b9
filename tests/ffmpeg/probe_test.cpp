/*
 * Tests probe_video against real clips made by ffmpeg and against fake ffprobe scripts run through
 * probe_video_with. The real clips check the metadata fields, which video stream is described when
 * a cover picture is attached, and the errors for empty, noisy, truncated, folder and missing
 * inputs. The fakes script what the real tool will not do on demand: bad bytes, a silent failure,
 * malformed JSON, a missing duration, an unexecutable file and a hang, and one records the exact
 * argument list. probe_failure turns each result into plain text, so that expectations compare
 * strings.
 */
#include "ffmpeg/probe.hpp"

#include "ffmpeg/locator.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <random>

namespace reelmint::ffmpeg {
namespace {

using testing::ClipSpec;
using testing::make_clip;
using testing::run_tool;
using testing::TempDir;
using testing::write_fake_tool;
using testing::write_file;
namespace fs = std::filesystem;

// Returns the ProbeFailed text, a marker when the probe succeeded, or the whole message after
// "(not ProbeFailed)" for any other error kind, so a failed EXPECT_EQ shows which of the three
// cases happened.
std::string probe_failure(const Result<model::VideoMetadata>& r)
{
    if (r)
        return "(probe succeeded)";
    const auto* failed = r.error().get<err::ProbeFailed>();
    return failed ? failed->message : "(not ProbeFailed) " + r.error().message();
}

TEST(ProbeVideo, ClipWithAudio)
{
    TempDir dir;
    // The space in the file name checks that the path reaches ffprobe as a single argument.
    const fs::path clip = make_clip(dir / "with audio.mp4", ClipSpec { 2.0, "25", "160x120", true });
    auto m = probe_video(clip);
    ASSERT_TRUE(m.has_value()) << m.error().message();
    // The 0.1 s tolerance lets the measured duration differ slightly from the 2 s that was
    // requested.
    EXPECT_NEAR(m->duration_seconds, 2.0, 0.1);
    EXPECT_EQ(m->width, 160U);
    EXPECT_EQ(m->height, 120U);
    // Exact equality holds because the rate 25 is a whole number.
    EXPECT_EQ(m->framerate, 25.0);
    EXPECT_EQ(m->video_codec, "h264");
    EXPECT_EQ(m->audio_codec, "aac");
    EXPECT_TRUE(m->has_audio);
    EXPECT_EQ(m->pixel_format, "yuv420p");
    // size_bytes must match the size of the file on disk, byte for byte.
    EXPECT_EQ(m->size_bytes, fs::file_size(clip));
    EXPECT_GT(m->bitrate_kbps, 0U);
}

TEST(ProbeVideo, ClipWithoutAudioAtAnOddRate)
{
    TempDir dir;
    const fs::path clip = make_clip(dir / "silent.mkv", ClipSpec { 1.0, "30000/1001", "176x144", false });
    auto m = probe_video(clip);
    ASSERT_TRUE(m.has_value()) << m.error().message();
    // The rate has to be the quotient of 30000/1001 to within 1e-9, so a value rounded to 29.97
    // would fail.
    EXPECT_NEAR(m->framerate, 30000.0 / 1001.0, 1e-9);
    EXPECT_EQ(m->width, 176U);
    EXPECT_FALSE(m->has_audio);
    // A clip with no audio reports no codec at all, not an empty name.
    EXPECT_EQ(m->audio_codec, std::nullopt);
}

TEST(ProbeVideo, AttachedPictures)
{
    TempDir dir;
    const fs::path clip = make_clip(dir / "clip.mp4", ClipSpec { 1.0, "24000/1001" });
    const fs::path picture = dir / "cover.png";
    run_tool({ "ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:s=64x48", "-frames:v", "1", picture.string() });

    // In mp4 the cover goes after the media streams: the clip's own video stream is the one described.
    const fs::path with_cover = dir / "cover.mp4";
    // This maps every stream of both inputs and copies them; stream v:0 is the picture, which is
    // marked attached_pic.
    run_tool({ "ffmpeg", "-v", "error", "-i", picture.string(), "-i", clip.string(), "-map", "0", "-map", "1", "-c",
        "copy", "-disposition:v:0", "attached_pic", with_cover.string() });
    auto m = probe_video(with_cover);
    ASSERT_TRUE(m.has_value()) << m.error().message();
    // The width 160 and the rate 23.976 come from the clip, not from the 64x48 picture.
    EXPECT_EQ(m->width, 160U);
    EXPECT_NEAR(m->framerate, 23.976, 0.001);

    // When a picture is the first video stream, its values are taken as they are.
    const fs::path picture_first = dir / "picture-first.mkv";
    // The same mapping into Matroska, where the picture is described: png at 64x48, and the clip's
    // audio still counts.
    run_tool({ "ffmpeg", "-v", "error", "-i", picture.string(), "-i", clip.string(), "-map", "0", "-map", "1", "-c",
        "copy", "-disposition:v:0", "attached_pic", picture_first.string() });
    auto p = probe_video(picture_first);
    ASSERT_TRUE(p.has_value()) << p.error().message();
    EXPECT_EQ(p->video_codec, "png");
    EXPECT_EQ(p->width, 64U);
    EXPECT_EQ(p->height, 48U);
    EXPECT_TRUE(p->has_audio);
}

TEST(ProbeVideo, BadInputsGiveClearErrors)
{
    TempDir dir;
    write_file(dir / "empty.mp4", "");
    std::string noise(4096, '\0');
    // A fixed seed gives the same 4096 bytes of noise on every run.
    std::mt19937 rng(7);
    for (char& c : noise)
        c = static_cast<char>(rng() & 0xFF);
    write_file(dir / "noise.mp4", noise);
    const fs::path clip = make_clip(dir / "full.mp4");
    {
        std::ifstream in(clip, std::ios::binary);
        // The first 1024 bytes of a valid clip give a file that starts correctly but ends early.
        std::string head(1024, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        write_file(dir / "truncated.mp4", head);
    }
    // A folder with a clip's name is the fourth bad input.
    fs::create_directories(dir / "folder.mp4");

    for (const char* name : { "empty.mp4", "noise.mp4", "truncated.mp4", "folder.mp4" }) {
        auto r = probe_video(dir / name);
        ASSERT_FALSE(r.has_value()) << name;
        ASSERT_TRUE(r.error().is<err::ProbeFailed>()) << name << ": " << r.error().message();
        // ffprobe's own words about the file, trimmed.
        const std::string text = probe_failure(r);
        EXPECT_FALSE(text.empty()) << name;
        // The text is trimmed, so no trailing newline is left.
        EXPECT_NE(text.back(), '\n');
        EXPECT_TRUE(r.error().message().starts_with("ffprobe failed: ")) << r.error().message();
    }
    EXPECT_NE(probe_failure(probe_video(dir / "noise.mp4")).find("Invalid data found"), std::string::npos);

    auto missing = probe_video(dir / "missing.mp4");
    ASSERT_FALSE(missing.has_value());
    // A path that does not exist is reported as FileNotFound carrying the path, not as
    // ProbeFailed.
    EXPECT_EQ(missing.error(), AppError(err::FileNotFound { (dir / "missing.mp4").string() }));
}

// Fakes: an ffprobe with scripted output, for what the real one does not do on demand.
TEST(ProbeVideo, FakeFfprobeFailures)
{
    TempDir dir;
    write_file(dir / "input.mp4", "x");
    const fs::path input = dir / "input.mp4";

    const fs::path bad_bytes
        = write_fake_tool(dir / "fake-ffprobe-invalid-utf8", R"(printf '  \n broken \377 data\n\n' >&2; exit 1)");
    EXPECT_EQ(probe_failure(probe_video_with(bad_bytes, input)), "broken \xEF\xBF\xBD data");

    const fs::path silent = write_fake_tool(dir / "fake-ffprobe-silent-failure", "exit 3");
    // A failing ffprobe that writes nothing gives an empty message.
    EXPECT_EQ(probe_failure(probe_video_with(silent, input)), "");

    const fs::path garbage = write_fake_tool(dir / "fake-ffprobe-garbage", "echo '{\"streams\": 5}'");
    // The JSON is valid but "streams" has the wrong type, so the failure is a parse error.
    EXPECT_TRUE(probe_failure(probe_video_with(garbage, input)).starts_with("parse json: invalid type"));

    const fs::path no_duration = write_fake_tool(dir / "fake-ffprobe-no-duration",
        R"(echo '{"streams":[{"codec_type":"video"}],"format":{"duration":"N/A","size":"1"}}')");
    // A duration of "N/A" counts as missing.
    EXPECT_EQ(probe_failure(probe_video_with(no_duration, input)), "missing duration");

    // write_file gives no execute permission, so starting this file fails with EACCES.
    write_file(dir / "fake-ffprobe-not-executable", "#!/bin/sh\n");
    EXPECT_EQ(probe_failure(probe_video_with(dir / "fake-ffprobe-not-executable", input)),
        "spawn ffprobe failed: Permission denied (os error 13)");
}

// Fakes: an ffprobe that never ends, and things that are not files, for what a probe must not wait on.
TEST(ProbeVideo, NeverHangs)
{
    TempDir dir;
    write_file(dir / "input.mp4", "x");
    // exec makes the started process the sleep itself, with no shell left behind it.
    const fs::path stuck = write_fake_tool(dir / "fake-ffprobe-stuck", "exec sleep 600");
    const auto started = std::chrono::steady_clock::now();
    // A limit of 300 ms is reported as "within 1 s".
    EXPECT_EQ(probe_failure(probe_video_with(stuck, dir / "input.mp4", std::chrono::milliseconds(300))),
        "ffprobe did not finish within 1 s");
    // The 60 s bound is far below the fake's 600 s sleep, so only a real hang breaks it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));

    // A pipe with no writer, a folder and a device are refused before any ffprobe starts: the stuck fake
    // would show as a time-out.
    ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.mp4");
    for (const fs::path& path : { dir / "pipe.mp4", dir / "folder.mp4", fs::path("/dev/zero") }) {
        // With a five-minute limit, a path that reached the stuck fake would hold the test for
        // minutes instead of returning the text at once.
        EXPECT_EQ(probe_failure(probe_video_with(stuck, path, std::chrono::minutes(5))),
            path.string() + " is not a regular file");
    }
}

TEST(ProbeVideo, FakeFfprobeSeesTheExactArguments)
{
    TempDir dir;
    write_file(dir / "input.mp4", "x");
    const fs::path args_file = dir / "args.txt";
    // The fake writes each argument on its own line to args.txt and then fails; the probe result
    // is ignored, because only the argument list is checked.
    const fs::path fake = write_fake_tool(dir / "fake-ffprobe-echo-args",
        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args_file.string() + "'; exit 1");
    (void)probe_video_with(fake, dir / "input.mp4");
    std::ifstream in(args_file);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The flags come first and the input path comes last, unchanged.
    EXPECT_EQ(
        all, "-v\nerror\n-print_format\njson\n-show_format\n-show_streams\n" + (dir / "input.mp4").string() + "\n");
}

} // namespace
} // namespace reelmint::ffmpeg
