// The pool that runs command bodies: a task never waits behind others for a thread, and the extra threads go
// away again once there is no work for them.

#include "shell_api/task_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace reelmint::shell {
namespace {

using namespace std::chrono_literals;

template <typename F> bool eventually(F&& done, std::chrono::milliseconds limit = 20s)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    return done();
}

TEST(TaskPool, BlockedTasksBeyondTheCoreThreadsHoldUpNoOther)
{
    TaskPool pool(2, TaskPool::kUnbounded, 100ms);
    std::latch release(1);
    std::atomic<int> blocked = 0;
    for (int i = 0; i < 8; ++i) {
        pool.post([&] {
            ++blocked;
            release.wait();
        });
    }
    // Every blocked task got a thread of its own, and a later one still runs while they all wait.
    EXPECT_TRUE(eventually([&] { return blocked == 8; }));
    std::promise<void> quick;
    auto ran = quick.get_future();
    pool.post([&] { quick.set_value(); });
    EXPECT_EQ(ran.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(blocked, 8);

    release.count_down();
    pool.wait_idle();
    // The extra threads end once idle; the core ones stay.
    EXPECT_TRUE(eventually([&] { return pool.thread_count() == 2; })) << pool.thread_count();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(pool.thread_count(), 2U);

    // Retired threads are replaced when work comes again.
    std::latch again(1);
    std::atomic<int> running = 0;
    for (int i = 0; i < 4; ++i) {
        pool.post([&] {
            ++running;
            again.wait();
        });
    }
    EXPECT_TRUE(eventually([&] { return running == 4; }));
    again.count_down();
}

// Thousands of calls at once start no more threads than the bound; the ones that wait start in the order posted
// (seen one at a time on a pool of one thread).
TEST(TaskPool, BeyondItsBoundTasksWaitAndStartInTheOrderPosted)
{
    for (const std::size_t bound : { 3U, 1U }) {
        TaskPool pool(1, bound);
        std::latch release(1);
        std::atomic<std::size_t> blocked = 0;
        for (std::size_t i = 0; i < bound; ++i) {
            pool.post([&] {
                ++blocked;
                release.wait();
            });
        }
        EXPECT_TRUE(eventually([&] { return blocked == bound; }));
        std::mutex lock;
        std::vector<int> started;
        for (int i = 0; i < 4000; ++i) {
            pool.post([&, i] {
                const std::scoped_lock held(lock);
                started.push_back(i);
            });
        }
        EXPECT_EQ(pool.thread_count(), bound);
        release.count_down();
        pool.wait_idle();
        EXPECT_EQ(pool.thread_count(), bound);
        ASSERT_EQ(started.size(), 4000U);
        if (bound == 1) {
            EXPECT_TRUE(std::ranges::is_sorted(started));
        }
    }
}

TEST(TaskPool, CallsOneAfterAnotherRunOnTheThreadLastIdle)
{
    // Handing each task to the next thread in turn gave every call a cold stack and allocator.
    TaskPool pool(8);
    std::set<std::thread::id> threads;
    for (int i = 0; i < 20; ++i) {
        pool.post([&] { threads.insert(std::this_thread::get_id()); });
        pool.wait_idle();
    }
    EXPECT_EQ(threads.size(), 1U);
}

TEST(TaskPool, DestroyingThePoolLetsQueuedAndRunningTasksFinish)
{
    std::atomic<int> done = 0;
    {
        TaskPool pool(1);
        for (int i = 0; i < 20; ++i) {
            pool.post([&] {
                std::this_thread::sleep_for(1ms);
                ++done;
            });
        }
    }
    EXPECT_EQ(done, 20);
}

} // namespace
} // namespace reelmint::shell
