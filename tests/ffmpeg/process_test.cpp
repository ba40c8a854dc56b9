/*
 * Tests run_ffmpeg and run_ffmpeg_program with real encodes and with fake shell scripts. A run
 * starts the program and hands each -progress block from standard output to an optional callback.
 * On success it returns the tail of standard error; on failure it returns FfmpegFailed with the
 * exit code and that tail. Given a CancelSlot, the run publishes its child there, so
 * cancel_running_ffmpeg on another thread can kill it. The tests cover the order of progress
 * blocks, exit codes and signals, how the error tail is trimmed, cancel timing including a cancel
 * during start, reaping, leaked descriptors and the debug log line.
 */
#include "ffmpeg/process.hpp"

#include "core/log.hpp"
#include "ffmpeg/locator.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <future>
#include <sstream>
#include <thread>

namespace reelmint::ffmpeg {
namespace {

using namespace std::chrono_literals;
using testing::make_clip;
using testing::TempDir;
using testing::write_fake_tool;
namespace fs = std::filesystem;

std::vector<std::string> encode_args(const fs::path& input, const fs::path& output)
{
    // The arguments overwrite the output, log errors only, send progress blocks to standard output
    // (pipe:1) and drop the stats line. The encode uses x264 at ultrafast and AAC.
    return { "-y", "-hide_banner", "-loglevel", "error", "-progress", "pipe:1", "-nostats", "-i", input.string(),
        "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", output.string() };
}

// A collector that may be called from the reader thread.
struct Samples {
    std::mutex mutex;
    std::vector<FfmpegProgress> list;
    ProgressCallback callback()
    {
        // The lambda captures this, so a Samples object must outlive every run given its callback.
        return [this](FfmpegProgress p) {
            const std::lock_guard lock(mutex);
            list.push_back(p);
        };
    }
};

TEST(RunFfmpeg, RealEncodeReportsProgressAndSucceeds)
{
    TempDir dir;
    const fs::path clip = make_clip(dir / "in.mp4", { 2.0, "25", "160x120", true });
    Samples samples;
    CancelSlot slot;
    auto result = run_ffmpeg(encode_args(clip, dir / "out.mp4"), samples.callback(), &slot);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(*result, "") << "no error output on success";
    ASSERT_FALSE(samples.list.empty());
    const FfmpegProgress& last = samples.list.back();
    EXPECT_TRUE(last.is_end);
    // 2 s at 25 fps is 50 frames.
    EXPECT_EQ(last.frame, 50U);
    ASSERT_TRUE(last.out_time_us.has_value());
    // About 2,000,000 µs of output time, within 0.1 s.
    EXPECT_NEAR(static_cast<double>(*last.out_time_us), 2'000'000.0, 100'000.0);
    EXPECT_GT(last.total_size.value_or(0), 0U);
    // Only the last block carries is_end.
    for (std::size_t i = 0; i + 1 < samples.list.size(); ++i)
        EXPECT_FALSE(samples.list[i].is_end);
    EXPECT_TRUE(fs::exists(dir / "out.mp4"));
    EXPECT_EQ(slot.child, nullptr) << "the slot is emptied once the process is reaped";
}

TEST(RunFfmpeg, WithoutCallbackTheOutputIsNeverRead)
{
    TempDir dir;
    const fs::path clip = make_clip(dir / "in.mp4");
    // No callback is given, yet -progress pipe:1 is still in the arguments; the run must finish
    // and write its output anyway.
    auto result = run_ffmpeg(encode_args(clip, dir / "out.mp4"));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_GT(fs::file_size(dir / "out.mp4"), 0U);
}

TEST(RunFfmpeg, RealFailureCarriesExitCodeAndErrorOutput)
{
    TempDir dir;
    auto result = run_ffmpeg(encode_args(dir / "missing.mp4", dir / "out.mp4"));
    ASSERT_FALSE(result.has_value());
    const auto* failed = result.error().get<err::FfmpegFailed>();
    ASSERT_NE(failed, nullptr) << result.error().message();
    // A missing input makes ffmpeg exit with 1; the tail holds the OS text, and the message starts
    // with the exit code.
    EXPECT_EQ(failed->code, 1);
    EXPECT_NE(failed->stderr_tail.find("No such file or directory"), std::string::npos) << failed->stderr_tail;
    EXPECT_TRUE(result.error().message().starts_with("ffmpeg exited with code 1: ")) << result.error().message();
}

TEST(RunFfmpeg, RealStatusUpdatesLeaveOneLineEach)
{
    // ffmpeg rewrites its status line with "\r" for the whole encode; read at the input's own pace (-re) it writes
    // dozens of updates, and the tail keeps only what a terminal would show of them.
    TempDir dir;
    const fs::path clip = make_clip(dir / "in.mp4", { 2.0, "25", "160x120", true });
    // -stats_period 0.05 asks for an update every 50 ms, and -re stretches the 2 s clip to about 2
    // s of real time. With no -loglevel error, these updates reach standard error.
    auto result = run_ffmpeg({ "-y", "-hide_banner", "-stats_period", "0.05", "-re", "-i", clip.string(), "-c:v",
        "libx264", "-preset", "ultrafast", "-c:a", "aac", (dir / "out.mp4").string() });
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->find('\r'), std::string::npos);
    std::size_t status_lines = 0;
    std::istringstream lines(*result);
    // Exactly one line holding "frame=", and no line holding it twice, means the "\r" updates
    // collapsed to the last one.
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find("frame=");
        if (first == std::string::npos)
            continue;
        ++status_lines;
        EXPECT_EQ(line.find("frame=", first + 1), std::string::npos) << line;
    }
    EXPECT_EQ(status_lines, 1U) << *result;
    // A tail under 4096 bytes shows that the updates were not all kept.
    EXPECT_LT(result->size(), 4096U) << *result;
}

TEST(RunFfmpeg, CancelDuringARealEncode)
{
    TempDir dir;
    CancelSlot slot;
    Samples samples;
    // Minutes of work at this speed; only the cancel ends it.
    std::vector<std::string> args { "-y", "-hide_banner", "-loglevel", "error", "-progress", "pipe:1", "-nostats", "-f",
        "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=3600", "-c:v", "libx264", "-preset", "veryslow",
        (dir / "long.mp4").string() };
    // run_ffmpeg blocks until its child ends, so it runs on another thread while this thread
    // cancels.
    auto run = std::async(std::launch::async, [&] { return run_ffmpeg(args, samples.callback(), &slot); });

    // Wait until ffmpeg is encoding: it has reported progress.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // This polls for up to 30 s and reads list under its lock; the first block shows that ffmpeg
    // has started encoding.
    while (std::chrono::steady_clock::now() < deadline) {
        {
            const std::lock_guard lock(samples.mutex);
            if (!samples.list.empty())
                break;
        }
        std::this_thread::sleep_for(20ms);
    }
    pid_t pid = -1;
    {
        // The locks are taken slot first, then child, to read the pid; a failing ASSERT releases
        // both on return.
        const std::lock_guard lock(slot.mutex);
        ASSERT_NE(slot.child, nullptr);
        const std::lock_guard child_lock(slot.child->mutex);
        ASSERT_TRUE(slot.child->process.has_value());
        pid = slot.child->process->pid();
    }
    ASSERT_TRUE(testing::process_exists(pid));

    const auto cancelled_at = std::chrono::steady_clock::now();
    EXPECT_TRUE(cancel_running_ffmpeg(slot));
    ASSERT_EQ(run.wait_for(1s), std::future_status::ready) << "the run ends within a second of the cancel";
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 1s);
    auto result = run.get();
    ASSERT_FALSE(result.has_value());
    // A killed child gives Cancelled, not FfmpegFailed.
    EXPECT_EQ(result.error(), AppError(err::Cancelled {}));

    EXPECT_FALSE(testing::process_exists(pid)) << "no child left behind, not even a zombie";
    // waitpid returns -1 because the run has already reaped this pid.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    {
        // The slot keeps the (now empty) holder of the cancelled run.
        const std::lock_guard lock(slot.mutex);
        ASSERT_NE(slot.child, nullptr);
        EXPECT_FALSE(slot.child->process.has_value());
    }
    // The second cancel finds the holder empty and returns false.
    EXPECT_FALSE(cancel_running_ffmpeg(slot)) << "nothing left to cancel";
}

// A cancel that lands while ffmpeg is being started finds nothing to kill; the run itself must see the mark when
// it puts its child in the slot, or an hour of encoding goes on under a job the page shows as cancelled.
TEST(RunFfmpeg, CancelWhileFfmpegIsStartingStopsItAtOnce)
{
    TempDir dir;
    CancelSlot slot;
    Samples samples;
    std::vector<std::string> args { "-y", "-hide_banner", "-loglevel", "error", "-progress", "pipe:1", "-nostats", "-f",
        "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=3600", "-c:v", "libx264", "-preset", "veryslow",
        (dir / "long.mp4").string() };
    // It starts as true, so the expectation below passes only if the cancel really ran and
    // returned false.
    bool killed_something = true;
    // The start made slow on purpose: the cancel comes from another thread inside that moment.
    slot.on_started
        = [&] { killed_something = std::async(std::launch::async, [&] { return cancel_running_ffmpeg(slot); }).get(); };
    // The count is taken before the run, so the pipes it opens can be checked as closed
    // afterwards.
    const std::size_t fds_before = testing::open_fd_count();
    auto run = std::async(std::launch::async, [&] { return run_ffmpeg(args, samples.callback(), &slot); });
    const auto ended = run.wait_for(60s);
    if (ended != std::future_status::ready)
        (void)cancel_running_ffmpeg(slot); // end the hour-long encode of a failing run
    ASSERT_EQ(ended, std::future_status::ready) << "the run went on after the cancel";
    auto result = run.get();
    EXPECT_FALSE(killed_something) << "the cancel came before there was a child to kill";
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), AppError(err::Cancelled {}));
    EXPECT_TRUE(samples.list.empty()) << "ffmpeg never got to encode";
    EXPECT_EQ(testing::open_fd_count(), fds_before) << "its pipes are closed";
    // waitpid(-1) returns -1 only when this process has no unreaped child left.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "and it is reaped";
}

TEST(RunFfmpeg, AProgramThatCannotBeExecuted)
{
    TempDir dir;
    testing::write_file(dir / "not-executable", "#!/bin/sh\n");
    // A missing program gives ENOENT and a file without execute permission gives EACCES; both give
    // code -1, and no child is published.
    const std::pair<fs::path, std::string> rows[] {
        { dir / "missing", "spawn failed: No such file or directory (os error 2)" },
        { dir / "not-executable", "spawn failed: Permission denied (os error 13)" },
    };
    for (const auto& [program, text] : rows) {
        CancelSlot slot;
        auto result = run_ffmpeg_program(program, { "-version" }, {}, &slot);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), AppError(err::FfmpegFailed { -1, text }));
        EXPECT_EQ(slot.child, nullptr) << "nothing was published";
    }
}

TEST(RunFfmpeg, ParallelRunsLeakNoDescriptors)
{
    TempDir dir;
    const fs::path clip = make_clip(dir / "in.mp4", { 0.5, "25", "64x48", false });
    const std::size_t before = testing::open_fd_count();
    std::vector<std::future<Result<std::string>>> runs;
    // Even runs succeed and odd runs fail. A callback is used where i % 4 < 2, so i = 0, 1, 2 and
    // 3 cover each mix of success or failure, with or without a callback.
    for (int i = 0; i < 16; ++i) {
        const fs::path out = dir / ("out" + std::to_string(i) + ".mp4");
        // clip is captured by reference because it outlives every future; out is copied because it
        // changes with each loop.
        runs.push_back(std::async(std::launch::async, [&clip, out, i] {
            // Every other run fails, through a missing input.
            const fs::path input = i % 2 == 0 ? clip : clip.parent_path() / "missing.mp4";
            Samples samples;
            return run_ffmpeg(encode_args(input, out), i % 4 < 2 ? samples.callback() : ProgressCallback {});
        }));
    }
    for (std::size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(runs[i].get().has_value(), i % 2 == 0) << i;
    EXPECT_EQ(testing::open_fd_count(), before);
}

TEST(RunFfmpeg, DebugLogNamesTheInvocation)
{
    TempDir dir;
    const fs::path fake = write_fake_tool(dir / "fake-ffmpeg-ok", "exit 0");
    std::vector<std::string> lines;
    // The filter turns on Debug for the process target alone, and the sink keeps only those lines.
    log::set_filter({ { std::string(kProcessLogTarget), log::Level::Debug } });
    log::set_sink([&](log::Level level, std::string_view target, std::string_view message) {
        if (level == log::Level::Debug && target == kProcessLogTarget)
            lines.emplace_back(message);
    });
    auto result = run_ffmpeg_program(fake, { "-i", "a b.mp4", "out.mp4" });
    // Sink and filter are reset before any ASSERT, so an early return cannot leave the sink
    // writing into the destroyed lines.
    log::set_sink({});
    log::set_filter(log::default_filter());
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(lines.size(), 1U);
    // Arguments are joined with single spaces and no quoting, so "a b.mp4" appears as it is.
    EXPECT_EQ(lines[0], "ffmpeg invoke: " + fake.string() + " -i a b.mp4 out.mp4");
}

// Fakes: exit codes, line counts, signals and bytes that the real ffmpeg does not produce on demand.
TEST(RunFfmpeg, FakeFiftyErrorLinesKeepTheLast32)
{
    TempDir dir;
    const fs::path fake = write_fake_tool(dir / "fake-ffmpeg-50-lines",
        "i=1; while [ $i -le 50 ]; do echo \"error line $i\" >&2; i=$((i+1)); done; exit 1");
    auto result = run_ffmpeg_program(fake, {});
    ASSERT_FALSE(result.has_value());
    std::string expected;
    // 50 lines of which the last 32 are kept, numbers 19 to 50, joined by newlines with none at
    // the end.
    for (int i = 19; i <= 50; ++i)
        expected += (i == 19 ? "" : "\n") + std::string("error line ") + std::to_string(i);
    EXPECT_EQ(result.error(), AppError(err::FfmpegFailed { 1, expected }));
}

TEST(RunFfmpeg, FakeExitStatuses)
{
    TempDir dir;
    struct Row {
        const char* body;
        Result<std::string> expected;
    };
    // The rows show that: success returns the error text; "\r\n" ends one line; a signal gives
    // code -1; "\r"-overwritten status text is dropped; empty trailing lines are removed; a bad
    // byte becomes U+FFFD.
    const Row rows[] {
        { "exit 0", std::string() },
        { "printf 'kept\\r\\nlast without newline' >&2; exit 0", std::string("kept\nlast without newline") },
        { "echo boom >&2; exit 255", Unexpected(err::FfmpegFailed { 255, "boom" }) },
        { "echo dying >&2; kill -KILL $$", Unexpected(err::FfmpegFailed { -1, "dying" }) },
        { "printf 'frame=  1\\rframe=  2\\rav_interleaved_write_frame(): No space left on device\\nConversion "
          "failed!\\n' >&2; "
          "exit 1",
            Unexpected(
                err::FfmpegFailed { 1, "av_interleaved_write_frame(): No space left on device\nConversion failed!" }) },
        { "printf 'status\\r\\r\\n' >&2; exit 3", Unexpected(err::FfmpegFailed { 3, "status" }) },
        { "printf 'bad \\377 byte\\nnext line\\n' >&2; exit 2",
            Unexpected(err::FfmpegFailed { 2, "bad \xEF\xBF\xBD byte\nnext line" }) },
    };
    int n = 0;
    for (const Row& row : rows) {
        // Each row gets its own numbered script file.
        const fs::path fake = write_fake_tool(dir / ("fake-ffmpeg-" + std::to_string(n++)), row.body);
        EXPECT_EQ(run_ffmpeg_program(fake, {}), row.expected) << row.body;
    }
}

TEST(RunFfmpeg, FakeFinalBlockIsDeliveredEvenWhenTheRunFails)
{
    TempDir dir;
    const fs::path fake = write_fake_tool(dir / "fake-ffmpeg-end-then-fail",
        "printf 'frame=1\\nprogress=continue\\nfps=\\377\\nframe=2\\nprogress=end\\nframe=3\\n'; exit 1");
    Samples samples;
    auto result = run_ffmpeg_program(fake, {}, samples.callback());
    ASSERT_FALSE(result.has_value());
    ASSERT_EQ(samples.list.size(), 2U) << "an unclosed block is dropped";
    EXPECT_EQ(samples.list[0].frame, 1U);
    EXPECT_EQ(samples.list[1].frame, 2U) << "an unreadable line does not stop the reader";
    EXPECT_EQ(samples.list[1].fps, std::nullopt);
    EXPECT_TRUE(samples.list[1].is_end);
}

TEST(RunFfmpeg, FakeThrowingCallbackDoesNotFailTheRun)
{
    TempDir dir;
    // Much more progress output than a pipe holds: the reader must keep draining after the callback failed.
    const fs::path fake = write_fake_tool(dir / "fake-ffmpeg-chatty",
        "i=0; while [ $i -lt 3000 ]; do printf 'frame=%d\\nout_time_us=%d\\nprogress=continue\\n' $i $i; "
        "i=$((i+1)); done; exit 0");
    int calls = 0;
    auto result = run_ffmpeg_program(fake, {}, [&](FfmpegProgress) {
        ++calls;
        throw std::runtime_error("callback failed");
    });
    EXPECT_TRUE(result.has_value());
    // One call only: after the callback throws it is not called again, yet the run succeeds.
    EXPECT_EQ(calls, 1);
}

TEST(RunFfmpeg, FakeRunReplacesAnEarlierHolderInTheSlot)
{
    TempDir dir;
    const fs::path fake = write_fake_tool(dir / "fake-ffmpeg-ok", "exit 0");
    CancelSlot slot;
    // The slot starts out holding an earlier child.
    auto stale = std::make_shared<FfmpegChild>();
    slot.child = stale;
    ASSERT_TRUE(run_ffmpeg_program(fake, {}, {}, &slot).has_value());
    EXPECT_EQ(slot.child, nullptr);
    // A use count of 1 means only the local reference is left; the run dropped the slot's
    // reference.
    EXPECT_EQ(stale.use_count(), 1) << "the earlier reference was released";
}

} // namespace
} // namespace reelmint::ffmpeg
