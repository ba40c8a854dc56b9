// Paths from outside that look like options or protocols are still just files, for the real tools.

#include "ffmpeg/args.hpp"
#include "ffmpeg/path_arg.hpp"
#include "ffmpeg/probe.hpp"
#include "ffmpeg/process.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace reelmint::ffmpeg {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Runs the test body inside a folder, so that relative names resolve there.
class InFolder {
public:
    // The switch of current folder affects the whole process, so the previous folder is saved
    // first and every relative path opened while an InFolder lives resolves inside `folder`.
    explicit InFolder(const fs::path& folder)
        : m_previous(fs::current_path())
    {
        fs::current_path(folder);
    }
    // Going back happens on scope exit too, including when an ASSERT returns early from the test.
    ~InFolder() { fs::current_path(m_previous); }
    // A copy would send the process back to the saved folder a second time, so copying is deleted.
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path m_previous;
};

// Each name starts with a dash or carries a prefix before a colon, the forms ffmpeg and ffprobe
// could take as an option or a protocol.
const std::vector<std::string> kTrickyNames { "-x.mp4", "concat:a.mp4|b.mp4", "pipe:1", "http:x.mp4", "file:y.mp4" };

// The bare "-x.mp4" is shown to make ffprobe fail, and the same name passed through
// ffmpeg_path_arg then succeeds; this shows the rule is what makes the difference.
TEST(OutsidePaths, TheBareNamesWouldBeMisreadWithoutTheRule)
{
    TempDir dir;
    testing::make_clip(dir / "-x.mp4");
    // The clip was made by absolute path, and from here on "-x.mp4" is a relative name resolved in
    // the temporary folder.
    const InFolder here(dir.path());
    auto raw = run_and_capture({ "ffprobe", "-v", "error", "-show_format", "-x.mp4" });
    ASSERT_TRUE(raw.has_value());
    EXPECT_FALSE(raw->status.success()) << "ffprobe reads -x.mp4 as an option";
    auto safe = run_and_capture({ "ffprobe", "-v", "error", "-show_format", ffmpeg_path_arg("-x.mp4") });
    ASSERT_TRUE(safe.has_value());
    EXPECT_TRUE(safe->status.success()) << safe->err;
}

TEST(OutsidePaths, ProbeReadsTrickyNamesAsFiles)
{
    TempDir dir;
    const fs::path clip = testing::make_clip(dir / "clip.mp4", { 1.0, "25", "96x64", false });
    for (const std::string& name : kTrickyNames)
        fs::copy_file(clip, dir / name);
    const InFolder here(dir.path());
    for (const std::string& name : kTrickyNames) {
        // Each name is probed in its relative form and its absolute form; both must give the
        // clip's 96-column width, which shows the file itself was read.
        auto relative = probe_video(name);
        ASSERT_TRUE(relative.has_value()) << name << ": " << relative.error().message();
        EXPECT_EQ(relative->width, 96U) << name;
        auto absolute = probe_video(dir / name);
        ASSERT_TRUE(absolute.has_value()) << name << ": " << absolute.error().message();
        EXPECT_EQ(absolute->width, 96U) << name;
    }
}

TEST(OutsidePaths, EncodeReadsAndWritesTrickyNamesAsFiles)
{
    TempDir dir;
    const fs::path clip = testing::make_clip(dir / "clip.mp4", { 1.0, "25", "96x64", true });
    const InFolder here(dir.path());
    for (const std::string& name : kTrickyNames)
        fs::copy_file(clip, dir / name);

    model::EncodingPreset preset = testing::base_preset();
    // Ultrafast keeps the six encodes short.
    preset.video.speed_preset = model::SpeedPreset::Ultrafast;
    // Output names need an extension for ffmpeg to pick the container.
    const std::vector<std::string> outputs { "-o.mp4", "concat:c.mp4|d.mp4", "pipe:1.mp4", "http:y.mp4", "file:z.mp4" };
    // Each tricky input goes to a tricky output shifted by one, (i + 1) % 5, so "-x.mp4" writes
    // "concat:c.mp4|d.mp4" and "file:y.mp4" wraps round to "-o.mp4".
    for (std::size_t i = 0; i < kTrickyNames.size(); ++i) {
        const std::string& source = kTrickyNames[i];
        const std::string& output = outputs[(i + 1) % outputs.size()];
        model::Video video = testing::video_at(source, 1.0);
        auto args = build_ffmpeg_args(video, preset, output, encode_mode::Single {});
        ASSERT_TRUE(args.has_value()) << args.error().message();
        std::vector<FfmpegProgress> samples;
        auto ran = run_ffmpeg(*args, [&](FfmpegProgress p) { samples.push_back(p); });
        ASSERT_TRUE(ran.has_value()) << source << " -> " << output << ": " << ran.error().message();
        ASSERT_FALSE(samples.empty());
        EXPECT_TRUE(samples.back().is_end) << "standard output carried only progress";
        // The output is probed by absolute path and must keep the source's audio; removing it
        // leaves only the copies and the clip for the next round.
        auto probed = probe_video(dir / output);
        ASSERT_TRUE(probed.has_value()) << output << ": " << probed.error().message();
        EXPECT_TRUE(probed->has_audio);
        fs::remove(dir / output);
    }

    // The most dangerous output name of all: "pipe:1.mp4" would send the media into the progress pipe.
    model::Video video = testing::video_at((dir / "clip.mp4").string(), 1.0);
    auto args = build_ffmpeg_args(video, preset, "pipe:1.mp4", encode_mode::Single {});
    ASSERT_TRUE(args.has_value());
    std::vector<FfmpegProgress> samples;
    ASSERT_TRUE(run_ffmpeg(*args, [&](FfmpegProgress p) { samples.push_back(p); }).has_value());
    // A non-empty file named "pipe:1.mp4" in the folder shows the media went to disk.
    EXPECT_GT(fs::file_size(dir / "pipe:1.mp4"), 0U);
    ASSERT_FALSE(samples.empty());
    // The last block still arriving as the end shows the progress stream was not mixed with media.
    EXPECT_TRUE(samples.back().is_end);
}

} // namespace
} // namespace reelmint::ffmpeg
