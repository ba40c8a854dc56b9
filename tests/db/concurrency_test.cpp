/*
 * Runs ten threads at once against one pool from open_database. Each thread inserts videos and
 * jobs, updates job progress and status, and now and then reads job lists. Errors from all threads
 * are collected under a mutex and checked after every thread has joined. The test then counts
 * rows, checks the final state of each job, and checks that the pool did not grow past five
 * connections.
 */
#include "db/database.hpp"
#include "db/repository.hpp"
#include "db_fixture.hpp"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace reelmint::db {
namespace {

using model::JobStatus;

// More threads than connections, all writing and reading at once: every write lands and nobody sees
// "database is locked" or a pool time-out.
TEST(Concurrency, WritersAndReadersThroughThePoolLoseNothing)
{
    test::TempDir dir;
    auto pool = open_database(dir.path() / "reelmint.db");
    ASSERT_TRUE(pool) << pool.error().diagnostic();

    // Ten threads of 30 rounds write 300 videos and 300 jobs in all.
    constexpr int kThreads = 10;
    constexpr int kRounds = 30;
    std::mutex errors_mutex;
    std::vector<std::string> errors;
    // Any thread may call record, so the shared vector is guarded by the mutex.
    auto record = [&](const AppError& e) {
        std::lock_guard lock(errors_mutex);
        errors.push_back(e.message());
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop variable changes while the threads are still
        // running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                auto v = test::sample_video("t" + std::to_string(t) + "-" + std::to_string(i), Timestamp::now());
                if (auto r = insert_video(*pool, v); !r)
                    record(r.error());
                auto j = test::sample_job(v, Timestamp::now(), JobStatus::Queued);
                if (auto r = insert_job(*pool, j); !r)
                    record(r.error());
                if (auto r = update_job_progress(*pool, j.id, model::JobProgress { 50, 0, 0, std::nullopt, 0 }); !r)
                    record(r.error());
                // Progress is written before status in every round, so every job should end up
                // Running at 50 percent.
                if (auto r = update_job_status(*pool, j.id, JobStatus::Running, Timestamp::now(), {}, {}); !r)
                    record(r.error());
                // Rounds 0, 5, 10, 15, 20 and 25 also read, which is six read pairs per thread.
                if (i % 5 == 0) {
                    if (auto r = fetch_jobs(*pool); !r)
                        record(r.error());
                    if (auto r = fetch_active_jobs(*pool); !r)
                        record(r.error());
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();

    EXPECT_TRUE(errors.empty()) << errors.size() << " failures, first: " << errors.front();
    auto videos = fetch_videos(*pool);
    ASSERT_TRUE(videos);
    EXPECT_EQ(videos->size(), static_cast<std::size_t>(kThreads * kRounds));
    auto jobs = fetch_jobs(*pool);
    ASSERT_TRUE(jobs);
    ASSERT_EQ(jobs->size(), static_cast<std::size_t>(kThreads * kRounds));
    for (const auto& j : *jobs) {
        EXPECT_EQ(j.status, JobStatus::Running);
        EXPECT_EQ(j.progress.percent, 50.0f);
    }
    // Ten threads shared the pool, yet it must hold no more than five connections.
    EXPECT_LE(pool->size(), 5u);
}

} // namespace
} // namespace reelmint::db
