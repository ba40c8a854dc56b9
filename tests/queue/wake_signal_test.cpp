/*
 * Tests WakeSignal: wakes given while nobody waits are kept as one pending wake, and a wait ends
 * early with Woken on a notify or with Stopped on a stop request instead of running to its
 * timeout.
 */
#include "queue/wake_signal.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace reelmint::queue;
using namespace std::chrono_literals;

TEST(WakeSignal, StoresOneWakeGivenWhileNobodyWaits)
{
    WakeSignal wake;
    wake.notify_one();
    wake.notify_one();
    wake.notify_one();
    std::stop_source stop;
    EXPECT_EQ(wake.wait_for(5s, stop.get_token()), WakeSignal::Outcome::Woken);
    // The three wakes coalesced into one.
    EXPECT_EQ(wake.wait_for(20ms, stop.get_token()), WakeSignal::Outcome::TimedOut);
}

TEST(WakeSignal, WakesAWaiterAndHonoursStop)
{
    WakeSignal wake;
    std::stop_source stop;
    std::jthread notifier([&] {
        // The 30 ms delay lets the wait below usually begin before the notify arrives.
        std::this_thread::sleep_for(30ms);
        wake.notify_one();
    });
    EXPECT_EQ(wake.wait_for(10s, stop.get_token()), WakeSignal::Outcome::Woken);

    std::jthread stopper([&] {
        std::this_thread::sleep_for(30ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wake.wait_for(10s, stop.get_token()), WakeSignal::Outcome::Stopped);
    // Far under the 10 s timeout, so the stop request itself ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}
