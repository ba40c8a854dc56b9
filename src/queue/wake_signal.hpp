#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace reelmint::queue {

// Wakes one waiter. A wake given while nobody waits is kept (at most one) and ends the next wait at once,
// so any number of wakes during a busy stretch cost the waiter exactly one extra round.
class WakeSignal {
public:
    void notify_one()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stored = true;
        }
        m_cv.notify_one();
    }

    enum class Outcome { Woken, TimedOut, Stopped };

    // Waits for a wake, the timeout or a stop request, whichever comes first; a wake is consumed.
    Outcome wait_for(std::chrono::steady_clock::duration timeout, std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        const bool woken = m_cv.wait_for(lock, stop, timeout, [&] { return m_stored; });
        if (woken) {
            m_stored = false;
            return Outcome::Woken;
        }
        return stop.stop_requested() ? Outcome::Stopped : Outcome::TimedOut;
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_cv;
    bool m_stored = false;
};

} // namespace reelmint::queue
