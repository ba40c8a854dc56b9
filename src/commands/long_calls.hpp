#pragma once

// The page's long calls (those that run media tools: adding a video, a preview, a scan, a smart action) run at most
// a bounded number at once; the rest start in the order they came, as running ones end. A page that sends a hundred
// of them at once thus costs a bounded number of threads, not one each, and quick calls (lists, settings) never
// wait behind them: they do not pass through here.

#include "shell_api/api.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace reelmint::commands {

class LongCalls : public std::enable_shared_from_this<LongCalls> {
public:
    LongCalls(shell::Shell& shell, std::size_t limit);

    // Starts the call on the shell's threads now when fewer than the limit run, else once every call that came
    // before it has started and one has ended. A waiting call holds no thread.
    void submit(std::move_only_function<void()> call);

    [[nodiscard]] std::size_t limit() const noexcept { return m_limit; }

private:
    void start(std::move_only_function<void()> call);

    shell::Shell& m_shell;
    const std::size_t m_limit;
    std::mutex m_lock;
    std::size_t m_running = 0; // guarded by m_lock
    std::deque<std::move_only_function<void()>> m_waiting; // guarded by m_lock
};

// The bound per page: twice the media workers, so that every worker is busy and as many calls are ready to go on,
// while a few minutes-long smart actions still leave room for adding videos.
[[nodiscard]] std::size_t max_long_calls_per_page();

// The shell's long calls, made on first use with max_long_calls_per_page.
[[nodiscard]] std::shared_ptr<LongCalls> long_calls_of(shell::Shell& shell);

} // namespace reelmint::commands
