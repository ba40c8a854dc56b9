// The bound on a page's long calls: at most the limit run at once, the rest start in the order they came and hold no
// thread while they wait, and quick work on the same shell goes on meanwhile.

#include "commands/long_calls.hpp"
#include "shell_api/headless.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace reelmint::commands {
namespace {

using namespace std::chrono_literals;

std::size_t thread_count()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Threads:"))
            return std::stoul(line.substr(8));
    return 0;
}

// Calls that each wait until the test lets them end, recording when they started.
class HeldCalls {
public:
    std::move_only_function<void()> call(int id)
    {
        return [this, id] {
            std::unique_lock lock(m_lock);
            m_started.push_back(id);
            ++m_running;
            m_most = std::max(m_most, m_running);
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_released > 0; });
            --m_released;
            --m_running;
            m_changed.notify_all();
        };
    }
    // Lets `n` of the waiting calls end.
    void release(int n)
    {
        const std::scoped_lock lock(m_lock);
        m_released += n;
        m_changed.notify_all();
    }
    bool wait_for_started(std::size_t n)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, 20s, [&] { return m_started.size() >= n; });
    }
    std::vector<int> started()
    {
        const std::scoped_lock lock(m_lock);
        return m_started;
    }
    int most()
    {
        const std::scoped_lock lock(m_lock);
        return m_most;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<int> m_started;
    int m_running = 0;
    int m_most = 0;
    int m_released = 0;
};

TEST(LongCalls, AtMostTheLimitRunAndTheRestStartInTheOrderTheyCame)
{
    constexpr std::size_t kLimit = 3;
    constexpr int kCalls = 12;
    shell::HeadlessShell shell(std::filesystem::path("/nonexistent"), 2);
    const std::size_t threads_before = thread_count();
    auto calls = std::make_shared<LongCalls>(shell, kLimit);
    HeldCalls held;
    for (int i = 0; i < kCalls; ++i)
        calls->submit(held.call(i));
    ASSERT_TRUE(held.wait_for_started(kLimit));

    // The waiting calls hold no thread (the shell's pool starts one for every task that finds none idle), and a
    // quick task still runs at once.
    EXPECT_LE(thread_count(), threads_before + kLimit);
    std::promise<void> quick;
    shell.spawn([&] { quick.set_value(); });
    EXPECT_EQ(quick.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_EQ(held.started().size(), kLimit);

    for (int ended = 0; ended < kCalls; ++ended) {
        held.release(1);
        ASSERT_TRUE(held.wait_for_started(std::min<std::size_t>(kLimit + static_cast<std::size_t>(ended) + 1, kCalls)));
    }
    shell.wait_idle();
    EXPECT_EQ(held.most(), static_cast<int>(kLimit));
    // The first ones start together, in any order; every later one in the order it came.
    std::vector<int> started = held.started();
    ASSERT_EQ(started.size(), static_cast<std::size_t>(kCalls));
    std::sort(started.begin(), started.begin() + kLimit);
    for (int i = 0; i < kCalls; ++i)
        EXPECT_EQ(started[static_cast<std::size_t>(i)], i);
}

} // namespace
} // namespace reelmint::commands
