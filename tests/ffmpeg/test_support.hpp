#pragma once

// Shared by the media-engine tests: temporary folders, clips made by the real ffmpeg from lavfi sources, fake
// tools for what the real ones cannot show, and presets to build arguments from.

#include "core/child_process.hpp"
#include "model/preset.hpp"
#include "model/video.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace reelmint::ffmpeg::testing {

namespace fs = std::filesystem;

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "reelmint-ffmpeg-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const fs::path& path() const { return m_path; }
    [[nodiscard]] fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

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

struct ClipSpec {
    double seconds = 1.0;
    std::string rate = "25";
    std::string size = "160x120";
    bool audio = true;
};

// A short H.264 clip (with AAC audio unless told otherwise) from lavfi's test sources.
inline fs::path make_clip(const fs::path& file, const ClipSpec& spec = {})
{
    const std::string secs = std::to_string(spec.seconds);
    std::vector<std::string> argv { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
        "testsrc2=size=" + spec.size + ":rate=" + spec.rate + ":duration=" + secs };
    if (spec.audio) {
        for (const char* a : { "-f", "lavfi", "-i" })
            argv.emplace_back(a);
        argv.push_back("sine=frequency=440:sample_rate=48000:duration=" + secs);
    }
    for (const char* a : { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p" })
        argv.emplace_back(a);
    if (spec.audio) {
        for (const char* a : { "-c:a", "aac", "-shortest" })
            argv.emplace_back(a);
    }
    argv.push_back(file.string());
    run_tool(argv);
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
    model::EncodingPreset p;
    p.id = Uuid::random();
    p.name = "Test";
    p.video.codec = model::VideoCodec::H264;
    p.video.resolution = model::resolution::Original {};
    p.video.framerate = model::framerate::Original {};
    p.video.quality_mode = model::quality::Crf { 23 };
    p.video.hw_acceleration = model::hw::Auto {};
    p.video.speed_preset = model::SpeedPreset::Medium;
    p.audio.codec = model::AudioCodec::Aac;
    p.audio.bitrate_kbps = 128;
    p.audio.channels = model::AudioChannels::Original;
    p.container = model::Container::Mp4;
    return p;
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

} // namespace reelmint::ffmpeg::testing
