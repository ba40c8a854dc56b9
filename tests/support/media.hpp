#pragma once

// Media for the tests and benchmarks that run the real tools: temporary folders, the ffmpeg argument list of a
// short clip from lavfi's test sources, and a plain H.264 preset to vary. Kept free of the test framework so a
// benchmark can use it too.

#include "core/uuid.hpp"
#include "model/preset.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace reelmint::test_support {

namespace fs = std::filesystem;

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "reelmint-test")
    {
        std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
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

struct ClipSpec {
    double seconds = 1.0;
    std::string rate = "25";
    std::string size = "160x120";
    bool audio = true;
    std::string filter = {}; // a video filter chain for the picture ("scale=853:479", "setsar=4/3"); none when empty
    std::string pix_fmt = "yuv420p";
    std::vector<std::string> output_options = {}; // more options for the output file ("-movflags", "+faststart")
};

// The ffmpeg command that writes a short H.264 clip (with AAC audio unless told otherwise) from testsrc2 and a
// sine tone.
inline std::vector<std::string> clip_argv(const fs::path& file, const ClipSpec& spec = {})
{
    const std::string secs = std::to_string(spec.seconds);
    std::vector<std::string> argv { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
        "testsrc2=size=" + spec.size + ":rate=" + spec.rate + ":duration=" + secs };
    if (spec.audio) {
        for (const char* a : { "-f", "lavfi", "-i" })
            argv.emplace_back(a);
        argv.push_back("sine=frequency=440:sample_rate=48000:duration=" + secs);
    }
    if (!spec.filter.empty()) {
        argv.emplace_back("-vf");
        argv.push_back(spec.filter);
    }
    for (const char* a : { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt" })
        argv.emplace_back(a);
    argv.push_back(spec.pix_fmt);
    if (spec.audio) {
        for (const char* a : { "-c:a", "aac", "-shortest" })
            argv.emplace_back(a);
    }
    argv.insert(argv.end(), spec.output_options.begin(), spec.output_options.end());
    argv.push_back(file.string());
    return argv;
}

// H264 crf 23 medium, original size and rate, any acceleration, aac 128 kbit/s, original channels, mp4.
inline model::EncodingPreset h264_preset()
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

} // namespace reelmint::test_support
