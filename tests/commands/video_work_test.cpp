// Removing a video ends every piece of work running for it outside the queue (its preview clip, its size and time
// sample, its thumbnail) and deletes what they wrote. The real ffmpeg runs behind a wrapper (this program's own
// PATH) that, once told to, has it read its input at a twentieth of real time, so each piece is still running when
// the video is removed.

#include "commands/media_fixture.hpp"
#include "support/process.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>

namespace reelmint::testing {
namespace {

namespace fs = std::filesystem;
using shell::Reply;

const fs::path& wrapper_dir()
{
    static const fs::path dir = [] {
        fs::path made = fs::temp_directory_path() / fmt::format("reelmint-video-work-{}", ::getpid());
        fs::create_directories(made / "bin");
        return made;
    }();
    return dir;
}

// The live ffmpeg children of this process whose arguments name `source`.
std::vector<pid_t> running(const std::string& source)
{
    std::vector<pid_t> found;
    for (const auto& child : test_support::own_children_naming(source))
        if (child.cmdline.find("ffmpeg") != std::string::npos)
            found.push_back(child.pid);
    return found;
}

// The files in `folder`: each test has a data folder of its own, so those of the previews and thumbnails folders are
// its video's.
std::vector<fs::path> files_in(const fs::path& folder)
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        found.push_back(it->path());
    return found;
}

class VideoWorkEnds : public MediaApp {
protected:
    static void SetUpTestSuite()
    {
        const std::string real = test_support::program_on_path("ffmpeg");
        ASSERT_FALSE(real.empty());
        const fs::path wrapper = wrapper_dir() / "bin" / "ffmpeg";
        std::ofstream(wrapper) << fmt::format("#!/bin/sh\n[ -e '{slow}' ] && exec '{real}' -readrate 0.05 \"$@\"\n"
                                              "exec '{real}' \"$@\"\n",
            fmt::arg("slow", (wrapper_dir() / "slow").string()), fmt::arg("real", real));
        fs::permissions(wrapper, fs::perms::owner_all);
        test_support::search_first(wrapper_dir() / "bin");
    }
    static void TearDownTestSuite() { fs::remove_all(wrapper_dir()); }
    void TearDown() override { fs::remove(wrapper_dir() / "slow"); }
};

TEST_F(VideoWorkEnds, RemovingAVideoDuringItsPreviewSampleAndThumbnailEndsThemAndDeletesWhatTheyWrote)
{
    const fs::path source = clip("long.mp4", { .seconds = 12, .size = "320x240" });
    std::ofstream(wrapper_dir() / "slow") << "";
    const std::string id = member_text(m_app.ok("add_video", ArgsBuilder().text("path", source.string()).take()), "id");
    const std::string args = ArgsBuilder().text("videoId", id).raw("preset", kPagePreset).take();
    auto args_value = [&] { return json::parse(args).value(); };
    std::future<Reply> preview = m_app.shell().invoke("generate_preview", args_value());
    std::future<Reply> sample = m_app.shell().invoke("quick_size_estimate", args_value());

    const fs::path previews = m_app.state().previews_dir;
    // The thumbnail's, the clip's and the sample's ffmpeg all run, and the clip and the sample are being written.
    ASSERT_TRUE(eventually([&] { return running(source.string()).size() == 3 && files_in(previews).size() == 2; }))
        << running(source.string()).size() << " running, files: " << files_in(previews).size();

    EXPECT_EQ(m_app.call("remove_video", fmt::format(R"({{"id":"{}"}})", id)).kind, Reply::Kind::Resolved);
    EXPECT_EQ(running(source.string()), std::vector<pid_t> {}) << "every piece of its work has ended";
    EXPECT_EQ(files_in(previews), std::vector<fs::path> {});
    for (auto* call : { &preview, &sample })
        EXPECT_NE(call->get().kind, Reply::Kind::Resolved);
    m_app.wait_idle();
    EXPECT_EQ(files_in(previews), std::vector<fs::path> {}) << "nothing is written after the removal";
    EXPECT_EQ(files_in(m_app.state().thumbnails_dir), std::vector<fs::path> {});
    // Other videos' work goes on: a preview of another video is made as usual.
    fs::remove(wrapper_dir() / "slow");
    const std::string other = member_text(
        m_app.ok("add_video", ArgsBuilder().text("path", clip("other.mp4", { .seconds = 6 }).string()).take()), "id");
    EXPECT_EQ(
        m_app.call("generate_preview", ArgsBuilder().text("videoId", other).raw("preset", kPagePreset).take()).kind,
        Reply::Kind::Resolved);
}

// A thumbnail made before the video was removed goes with it: the program never deletes the user's files, but a
// thumbnail is its own.
TEST_F(VideoWorkEnds, AThumbnailMadeBeforeTheRemovalGoesWithTheVideo)
{
    const fs::path source = clip("short.mp4", { .seconds = 3 });
    const std::string id = member_text(m_app.ok("add_video", ArgsBuilder().text("path", source.string()).take()), "id");
    m_app.wait_idle();
    ASSERT_EQ(files_in(m_app.state().thumbnails_dir).size(), 1U);
    EXPECT_EQ(m_app.call("remove_video", fmt::format(R"({{"id":"{}"}})", id)).kind, Reply::Kind::Resolved);
    EXPECT_EQ(files_in(m_app.state().thumbnails_dir), std::vector<fs::path> {});
    EXPECT_TRUE(fs::exists(source));
}

} // namespace
} // namespace reelmint::testing
