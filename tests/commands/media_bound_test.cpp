// A flood of added videos, as 300 files dropped at once (or a page that sends every call at once): the probes and
// thumbnails run through the bounded media workers, so no more ffprobe and ffmpeg children run at any moment than
// there are workers, and the long calls waiting for their turn hold no thread. The real tools run behind counting
// wrappers (this program's own PATH), which record how many of them run at once.

#include "commands/long_calls.hpp"
#include "commands/media_fixture.hpp"
#include "commands/media_workers.hpp"
#include "support/process.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace reelmint::testing {
namespace {

using shell::Reply;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where the wrappers keep their counts; made once for the whole program, before the tools are first looked up.
const fs::path& counts_dir()
{
    static const fs::path dir = [] {
        fs::path made = fs::temp_directory_path() / fmt::format("reelmint-media-bound-{}", ::getpid());
        fs::create_directories(made);
        return made;
    }();
    return dir;
}

std::string read_file(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A wrapper that counts the runs of `tool` under a lock: how many run now, the most that ever ran together, and one
// line per run. "-version" runs (start-up's log line) are not media work and go uncounted.
void write_counting_wrapper(std::string_view tool, const std::string& real)
{
    const fs::path dir = counts_dir();
    const fs::path wrapper = dir / "bin" / std::string(tool);
    fs::create_directories(wrapper.parent_path());
    std::ofstream(wrapper) << fmt::format(R"(#!/bin/sh
case " $* " in *" -version "*) exec '{real}' "$@" ;; esac
exec 9>>'{dir}/lock'
flock 9
n=$(( $(cat '{dir}/running' 2>/dev/null || echo 0) + 1 ))
echo $n > '{dir}/running'
[ $n -gt $(cat '{dir}/most' 2>/dev/null || echo 0) ] && echo $n > '{dir}/most'
echo {tool} >> '{dir}/runs'
flock -u 9
'{real}' "$@"
status=$?
flock 9
echo $(( $(cat '{dir}/running') - 1 )) > '{dir}/running'
flock -u 9
exit $status
)",
        fmt::arg("real", real), fmt::arg("dir", dir.string()), fmt::arg("tool", tool));
    fs::permissions(wrapper, fs::perms::owner_all);
}

std::size_t thread_count()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Threads:"))
            return std::stoul(line.substr(8));
    return 0;
}

class MediaBound : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (const char* tool : { "ffprobe", "ffmpeg" }) {
            const std::string real = test_support::program_on_path(tool);
            ASSERT_FALSE(real.empty()) << tool << " is on the search path";
            write_counting_wrapper(tool, real);
        }
        test_support::search_first(counts_dir() / "bin");
    }
    static void TearDownTestSuite() { fs::remove_all(counts_dir()); }

    TempFolder m_dir;
    StartedApp m_app { m_dir / "data" };

    void SetUp() override { ASSERT_TRUE(m_app.started().has_value()) << m_app.started().error(); }
};

TEST_F(MediaBound, ThreeHundredVideosAddedAtOnceNeverRunMoreChildrenThanWorkers)
{
    constexpr std::size_t kFiles = 300;
    const fs::path seed = ffmpeg::testing::make_clip(m_dir / "seed.mp4", { .seconds = 2, .size = "160x120" });
    fs::create_directories(m_dir / "drop");
    for (std::size_t i = 0; i < kFiles; ++i)
        fs::copy_file(seed, m_dir / "drop" / fmt::format("clip {:03}.mp4", i));
    fs::remove(counts_dir() / "runs");
    fs::remove(counts_dir() / "most");

    std::atomic<bool> flooding { true };
    std::size_t most_threads = 0;
    std::thread watch([&] {
        while (flooding) {
            most_threads = std::max(most_threads, thread_count());
            std::this_thread::sleep_for(5ms);
        }
    });
    std::vector<std::future<Reply>> answers;
    for (std::size_t i = 0; i < kFiles; ++i) {
        json::Object args;
        args.push_back({ "path", json::Value((m_dir / "drop" / fmt::format("clip {:03}.mp4", i)).string()), {} });
        answers.push_back(m_app.shell().invoke("add_video", json::Value(std::move(args))));
    }
    // Meanwhile a quick call is answered at once, long calls waiting or not.
    auto quick = m_app.shell().invoke("list_presets", json::Value(json::Object {}));
    EXPECT_EQ(quick.wait_for(20s), std::future_status::ready);
    std::size_t added = 0;
    for (auto& answer : answers)
        added += answer.get().kind == Reply::Kind::Resolved ? 1U : 0U;
    EXPECT_EQ(added, kFiles);
    EXPECT_TRUE(eventually(
        [&] {
            const auto videos = db::fetch_videos(m_app.pool());
            return videos
                && std::ranges::all_of(*videos, [](const model::Video& v) { return v.thumbnail_path.has_value(); });
        },
        600s))
        << "every video has its thumbnail";
    flooding = false;
    watch.join();

    const std::size_t workers = commands::media_workers().size();
    const std::string runs = read_file(counts_dir() / "runs");
    EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(runs, '\n')), 2 * kFiles)
        << "one probe and one thumbnail per file";
    const std::size_t most = std::stoul(read_file(counts_dir() / "most"));
    EXPECT_LE(most, workers) << "children that ran at once";
    EXPECT_GE(most, std::min<std::size_t>(workers, 2)) << "the workers do run side by side";
    // The shell's own threads, the long calls running, the media workers and the program's fixed threads; the
    // calls that wait hold none.
    EXPECT_LE(most_threads, commands::max_long_calls_per_page() + workers + 40) << "threads at the most";
    std::cout << fmt::format("[ figures  ] {} files: at most {} tools at once ({} workers), {} threads\n", kFiles, most,
        workers, most_threads);
}

} // namespace
} // namespace reelmint::testing
