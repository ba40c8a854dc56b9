#pragma once

// Shared by the media-engine tests: temporary folders, clips made by the real ffmpeg from lavfi sources, fake
// tools for what the real ones cannot show, and presets to build arguments from.

#include "core/child_process.hpp"
#include "ffmpeg/args.hpp"
#include "ffmpeg/probe.hpp"
#include "ffmpeg/process.hpp"
#include "model/preset.hpp"
#include "model/video.hpp"
#include "support/media.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace reelmint::ffmpeg::testing {

namespace fs = std::filesystem;

using test_support::ClipSpec;
using test_support::TempDir;

// Runs a real tool and fails the test when it does not succeed; returns its standard output.
inline std::string run_tool(std::vector<std::string> argv)
{
    auto run = run_and_capture(argv);
    EXPECT_TRUE(run.has_value()) << (run ? "" : run.error().message());
    if (!run)
        return {};
    EXPECT_TRUE(run->status.success()) << argv.front() << " failed: " << run->err;
    return run->out;
}

// A short H.264 clip (with AAC audio unless told otherwise) from lavfi's test sources.
inline fs::path make_clip(const fs::path& file, const ClipSpec& spec = {})
{
    run_tool(test_support::clip_argv(file, spec));
    return file;
}

// A fake tool: a shell script standing in for ffmpeg or ffprobe where the real one cannot show a case.
inline fs::path write_fake_tool(const fs::path& file, const std::string& body)
{
    {
        std::ofstream out(file, std::ios::binary);
        out << "#!/bin/sh\n" << body << "\n";
    }
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return file;
}

inline void write_file(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

inline std::size_t open_fd_count()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Whether a process with this id still exists (zombies included).
inline bool process_exists(pid_t pid)
{
    return fs::exists(fs::path("/proc") / std::to_string(pid));
}

// H264 crf 23 medium, original size and rate, software, aac 128 kbit/s, original channels, mp4.
inline model::EncodingPreset base_preset()
{
    return test_support::h264_preset();
}

inline model::Video video_at(std::string source, double duration = 10.0)
{
    model::Video v;
    v.id = Uuid::random();
    v.source_path = std::move(source);
    v.filename = fs::path(v.source_path).filename().string();
    model::VideoMetadata m;
    m.duration_seconds = duration;
    m.width = 160;
    m.height = 120;
    m.framerate = 25;
    m.video_codec = "h264";
    v.metadata = m;
    return v;
}

// A video record for `source` with the metadata the real ffprobe reads from it.
inline model::Video probed_video(const fs::path& source)
{
    model::Video video = video_at(source.string());
    auto metadata = probe_video(source);
    EXPECT_TRUE(metadata.has_value()) << (metadata ? "" : metadata.error().message());
    if (metadata)
        video.metadata = *metadata;
    return video;
}

// Converts the video with `preset` as a job without two passes does: one run of the whole (trimmed) video.
inline Result<void> convert_single(
    const model::Video& video, const model::EncodingPreset& preset, const fs::path& output)
{
    auto args = build_ffmpeg_args(video, preset, output, encode_mode::Single {});
    if (!args)
        return Unexpected(args.error());
    if (auto ran = run_ffmpeg(std::move(*args)); !ran)
        return Unexpected(ran.error());
    return {};
}

} // namespace reelmint::ffmpeg::testing
