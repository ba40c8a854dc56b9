/*
 * Table-driven checks of the progress helpers. They cover the throttle that decides when a
 * progress block is sent, and the mapping of an ffmpeg block to a job's percent, ETA and counters.
 * Percent is mapped into a [start, end] range, which is how each pass of a two-pass job covers
 * half the bar. They also check the reporter callback, which sends events over a real channel only
 * when it is given a job id.
 */
#include "queue/progress.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <limits>

using namespace reelmint;
using namespace reelmint::queue;
using namespace std::chrono_literals;
using ffmpeg::FfmpegProgress;

TEST(ProgressBlockDue, ThrottlesToOneBlockPer500MsExceptTheFinalOne)
{
    // Each case sets the current time relative to t0, which is the time of the last block.
    const auto t0 = std::chrono::steady_clock::time_point(100s);
    struct Case {
        std::chrono::nanoseconds after_last;
        bool is_end;
        bool due;
    };
    // Exactly 500 ms is due and 1 ns less is not; a final block is always due, even under a clock
    // that went backwards; a backwards clock is not due otherwise.
    const Case cases[] = {
        { 501ms, false, true }, // a fresh reporter's first block
        { 500ms, false, true },
        { 499ms, false, false },
        { 499'999'999ns, false, false },
        { 499ms, true, true },
        { 0ns, true, true },
        { -1ms, false, false }, // a clock reading before the last one
        { -1ms, true, true },
        { 10s, false, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(progress_block_due(t0 + c.after_last, t0, c.is_end), c.due)
            << c.after_last.count() << "ns end=" << c.is_end;
}

TEST(ComputeJobProgress, PercentEtaAndCounters)
{
    struct Case {
        const char* what;
        FfmpegProgress block;
        double duration;
        float start;
        float end;
        float percent;
        std::optional<std::uint32_t> eta;
    };
    const auto block = [](std::optional<std::uint64_t> out_us, std::optional<float> speed) {
        FfmpegProgress b;
        b.out_time_us = out_us;
        b.speed = speed;
        return b;
    };
    // Worked cases: 7.5 s of 15 s gives 50 %, and the remaining 7.5 s at speed 2 gives 3.75, which
    // truncates to an ETA of 3; in the second pass, 5 s of 10 s maps half of [50, 100] to 75, with
    // 5 s left at 1x; 1e10 s at speed 1e-6 exceeds uint32 and saturates.
    const Case cases[] = {
        { "trimmed 15 s, halfway", block(7'500'000, 2.0F), 15.0, 0, 100, 50.0F, 3 },
        { "first pass halfway", block(5'000'000, std::nullopt), 10.0, 0, 50, 25.0F, std::nullopt },
        { "second pass halfway", block(5'000'000, 1.0F), 10.0, 50, 100, 75.0F, 5 },
        { "second pass start", block(0, std::nullopt), 10.0, 50, 100, 50.0F, std::nullopt },
        { "past the end is capped", block(12'000'000, 1.0F), 10.0, 0, 100, 100.0F, 0 },
        { "zero duration", block(3'000'000, 1.5F), 0.0, 50, 100, 50.0F, 0 },
        { "no output time", block(std::nullopt, 1.5F), 10.0, 0, 100, 0.0F, std::nullopt },
        { "speed zero", block(1'000'000, 0.0F), 10.0, 0, 100, 10.0F, std::nullopt },
        { "negative speed", block(1'000'000, -2.0F), 10.0, 0, 100, 10.0F, std::nullopt },
        { "eta truncates", block(0, 3.0F), 10.0, 0, 100, 0.0F, 3 },
        { "eta saturates", block(0, 1e-6F), 1e10, 0, 100, 0.0F, std::numeric_limits<std::uint32_t>::max() },
        { "infinite duration", block(1'000'000, 1.0F), std::numeric_limits<double>::infinity(), 0, 100, 0.0F,
            std::numeric_limits<std::uint32_t>::max() },
        { "nan duration", block(1'000'000, 1.0F), std::numeric_limits<double>::quiet_NaN(), 0, 100, 0.0F, 0 },
    };
    for (const auto& c : cases) {
        const auto p = compute_job_progress(c.block, c.duration, c.start, c.end);
        EXPECT_FLOAT_EQ(p.percent, c.percent) << c.what;
        EXPECT_EQ(p.eta_seconds, c.eta) << c.what;
    }
}

TEST(ComputeJobProgress, CountersDefaultToZeroAndNonFiniteRatesAreUnknown)
{
    // With every optional field empty, all counters are zero and there is no ETA.
    FfmpegProgress b;
    auto p = compute_job_progress(b, 10.0, 0, 100);
    EXPECT_EQ(p, (model::JobProgress { 0, 0, 0, std::nullopt, 0 }));

    b.frame = 120;
    b.fps = 24.5F;
    b.speed = 1.25F;
    p = compute_job_progress(b, 10.0, 0, 100);
    EXPECT_EQ(p.frames_processed, 120U);
    EXPECT_FLOAT_EQ(p.current_fps, 24.5F);
    EXPECT_FLOAT_EQ(p.current_speed, 1.25F);

    // Non-finite fps and speed read as 0 rather than being passed on.
    b.fps = std::numeric_limits<float>::quiet_NaN();
    b.speed = std::numeric_limits<float>::infinity();
    p = compute_job_progress(b, 10.0, 0, 100);
    EXPECT_EQ(p.current_fps, 0.0F);
    EXPECT_EQ(p.current_speed, 0.0F);
}

TEST(ProgressReporter, WithoutAJobItOnlyComputes)
{
    // A preview render's reporter: whatever sender it is handed, nothing is sent and it goes away cleanly. The
    // same blocks with a job id do arrive, so the channel would show a stray event.
    const auto file
        = std::filesystem::temp_directory_path() / ("reelmint-progress-" + std::to_string(::getpid()) + ".db");
    auto pool = db::Pool::open(file);
    ASSERT_TRUE(pool) << pool.error().message();
    const auto report = [&](std::optional<Uuid> job_id) {
        // A fresh channel for each call keeps the two runs' events apart.
        auto [sender, receiver] = make_channel<QueueEvent>();
        auto callback = make_progress_callback(*pool, sender, job_id, 5.0, 0, 100);
        FfmpegProgress b;
        b.out_time_us = 1'000'000;
        // A fresh reporter's first block is due at once, and the end block is always due, so a job
        // id yields exactly two events.
        callback(b);
        b.is_end = true;
        callback(b);
        callback = {}; // the reporter drains what it kept before it goes
        std::vector<model::JobProgress> sent;
        while (auto e = receiver.try_recv()) {
            if (const auto* p = std::get_if<event::JobProgress>(&*e)) {
                // Only the call with a job id ever reaches this check.
                EXPECT_EQ(p->job_id, job_id);
                sent.push_back(p->progress);
            }
        }
        return sent;
    };
    EXPECT_TRUE(report(std::nullopt).empty());
    const auto with_job = report(Uuid::random());
    ASSERT_EQ(with_job.size(), 2U);
    // 1 s out of 5 s is 20 % of the range [0, 100].
    EXPECT_FLOAT_EQ(with_job.back().percent, 20.0F);
    // Replacing the pool with an error releases the database before its file is removed.
    pool = Unexpected(err::Internal { "closed" });
    std::filesystem::remove(file);
}
