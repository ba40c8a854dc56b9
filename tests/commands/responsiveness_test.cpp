// Quick commands answer while more long ones than the shell keeps threads for are waiting on ffmpeg and
// ffprobe: nothing a slow call does holds up a quick one.

#include "commands/media_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace reelmint::testing {
namespace {

using shell::Reply;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Responsiveness : public ::testing::Test {
protected:
    static constexpr std::size_t kCoreThreads = 2;
    TempFolder m_dir;
    StartedApp m_app { m_dir / "data", kCoreThreads };

    void SetUp() override { ASSERT_TRUE(m_app.started().has_value()) << m_app.started().error(); }

    std::future<Reply> invoke(std::string_view command, const std::string& args)
    {
        auto parsed = json::parse(args);
        EXPECT_TRUE(parsed.has_value()) << args;
        return m_app.shell().invoke(std::string(command), parsed.value_or(json::Value()));
    }
};

TEST_F(Responsiveness, QuickCommandsAnswerWhileMoreLongOnesThanThreadsRun)
{
    // Slowed down four times and encoded at x264's default speed: each call keeps ffmpeg busy for seconds.
    const fs::path source = ffmpeg::testing::make_clip(m_dir / "source.mp4", { .seconds = 10, .size = "320x240" });
    auto metadata = ffmpeg::probe_video(source);
    ASSERT_TRUE(metadata.has_value());
    const model::Video video = store_video(m_app.pool(), *metadata, source.string());
    const model::Job waiting
        = store_job(m_app.pool(), video.id, model::JobStatus::AwaitingApproval, (m_dir / "waiting.mp4").string());
    fs::create_directories(m_dir / "library");
    for (int i = 0; i < 4; ++i)
        fs::copy_file(source, m_dir / "library" / fmt::format("{}.mp4", i));

    std::vector<std::future<Reply>> slow;
    for (std::size_t i = 0; i < kCoreThreads + 3; ++i) {
        const fs::path out = m_dir / fmt::format("slow-{}.mp4", i);
        slow.push_back(invoke("change_speed",
            ArgsBuilder()
                .text("videoId", video.id.to_string())
                .raw("params",
                    R"({"multiplier":0.25,"keepAudio":false,"outputPath":)" + json::to_string(out.string()) + "}")
                .take()));
    }
    std::vector<std::future<Reply>> others;
    for (int i = 0; i < 2; ++i)
        others.push_back(
            invoke("scan_library_folder", ArgsBuilder().text("folder", (m_dir / "library").string()).take()));
    others.push_back(invoke("add_video", ArgsBuilder().text("path", source.string()).take()));

    const auto none_finished = [&] {
        for (auto& f : slow) {
            if (f.wait_for(0s) == std::future_status::ready)
                return false;
        }
        return true;
    };
    // Each quick answer comes while every slow call is still running (and within a bound no slow call meets).
    const std::string job_id = ArgsBuilder().text("id", waiting.id.to_string()).take();
    for (const auto& [command, args] : std::vector<std::pair<std::string_view, std::string>> {
             { "list_jobs", "{}" }, { "get_settings", "{}" }, { "cancel_job", job_id }, { "list_jobs", "{}" } }) {
        auto quick = invoke(command, args);
        ASSERT_EQ(quick.wait_for(20s), std::future_status::ready) << command;
        EXPECT_EQ(quick.get().kind, Reply::Kind::Resolved) << command;
        EXPECT_TRUE(none_finished()) << command << " answered only after a slow call had ended";
    }
    EXPECT_EQ(db::fetch_job(m_app.pool(), waiting.id).value()->status, model::JobStatus::Cancelled);

    for (auto& f : slow)
        EXPECT_EQ(f.get().kind, Reply::Kind::Resolved);
    for (auto& f : others)
        EXPECT_EQ(f.get().kind, Reply::Kind::Resolved);
}

} // namespace
} // namespace reelmint::testing
