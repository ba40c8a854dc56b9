#pragma once

// The threads that run command bodies and other background work, so none of it blocks the GTK loop.
//
// Most of that work waits on a child process (a probe, a smart action, a preview render, a thumbnail), often for
// minutes, while the page keeps asking quick questions. A fixed number of threads would let a few slow calls hold
// up every quick one, so a task that finds no idle thread gets a new one, up to `max_threads`: a page that fires
// thousands of quick calls at once costs that many threads, not one each. Beyond it, tasks wait and start in the
// order they were posted as threads come free. The pool keeps `core_threads` alive; the extra threads end after
// `idle_retire` without work.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace reelmint::shell {

class TaskPool {
public:
    static constexpr std::chrono::milliseconds kIdleRetire = std::chrono::seconds(30);

    // No bound on the threads but the system's own.
    static constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

    explicit TaskPool(std::size_t core_threads, std::size_t max_threads = kUnbounded,
        std::chrono::milliseconds idle_retire = kIdleRetire);
    // Takes no more tasks, lets the running and queued ones end, then joins the threads.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Starts the task at once: on an idle thread, else on a new one. When `max_threads` run, or no thread can be
    // started at all, the task waits for the next free one, behind the tasks that were already waiting.
    void post(std::move_only_function<void()> task);
    // Waits until no task is queued or running.
    void wait_idle();
    // Threads alive now, busy or idle.
    [[nodiscard]] std::size_t thread_count() const;

private:
    using Threads = std::list<std::jthread>;
    // A thread waiting for work; post() hands it a task directly.
    struct Idle {
        std::condition_variable_any wake;
        std::move_only_function<void()> task;
    };

    // Starts one more thread; false when the system has none to give. Called with m_lock held.
    bool start_thread();
    void work(const std::stop_token& stop, Threads::iterator self);

    const std::size_t m_core_threads;
    const std::size_t m_max_threads;
    const std::chrono::milliseconds m_idle_retire;

    mutable std::mutex m_lock;
    std::condition_variable m_settled;
    std::deque<std::move_only_function<void()>> m_tasks; // waiting for a thread; guarded by m_lock
    // The idle threads, the one idle for the shortest time last. A task goes to that one: its stack and its
    // allocator's memory are still warm (a 10,000-job list on a thread idle since start-up took three times as
    // long, most of it spent faulting in fresh pages), and the threads beyond the core ones are the ones left
    // idle long enough to retire. Waking one shared signal picked threads in turn, so every call met a cold one.
    std::vector<Idle*> m_idle; // guarded by m_lock
    std::size_t m_busy = 0; // tasks handed out and not yet ended; guarded by m_lock
    bool m_stopping = false; // guarded by m_lock
    Threads m_retired; // threads that ended for want of work, joined by the next post; guarded by m_lock
    Threads m_threads; // guarded by m_lock
};

// The bound of the shell's pool, which runs every page call and the shell's other background work: room for all the
// long calls a page may run at once (twice the media workers, one per core; see commands/long_calls) and as many
// again for the quick ones, so a quick call finds a thread while the long ones hold theirs.
[[nodiscard]] std::size_t shell_pool_threads();

} // namespace reelmint::shell
