#pragma once

// The threads that run command bodies and other background work, so none of it blocks the GTK loop.
//
// Most of that work waits on a child process (a probe, a smart action, a preview render, a thumbnail), often for
// minutes, while the page keeps asking quick questions. A fixed number of threads would let a few slow calls hold
// up every quick one, so the pool never makes a task wait for a thread: a task that finds no idle thread gets a new
// one. The pool keeps `core_threads` alive; the extra threads end after `idle_retire` without work.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace reelmint::shell {

class TaskPool {
public:
    static constexpr std::chrono::milliseconds kIdleRetire = std::chrono::seconds(30);

    explicit TaskPool(std::size_t core_threads, std::chrono::milliseconds idle_retire = kIdleRetire);
    // Takes no more tasks, lets the running and queued ones end, then joins the threads.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Starts the task at once: on an idle thread, else on a new one. Only when no thread can be started at all
    // does the task wait for the next free one.
    void post(std::move_only_function<void()> task);
    // Waits until no task is queued or running.
    void wait_idle();
    // Threads alive now, busy or idle.
    [[nodiscard]] std::size_t thread_count() const;

private:
    using Threads = std::list<std::jthread>;

    // Starts one more thread; false when the system has none to give. Called with m_lock held.
    bool start_thread();
    void work(const std::stop_token& stop, Threads::iterator self);

    const std::size_t m_core_threads;
    const std::chrono::milliseconds m_idle_retire;

    mutable std::mutex m_lock;
    // Each signal wakes only who needs it: a task for one idle thread, the last task's end for wait_idle(). One
    // shared signal woke every idle thread on every call, each of them wanting a processor only to sleep again.
    std::condition_variable_any m_task_posted;
    std::condition_variable m_settled;
    std::deque<std::move_only_function<void()>> m_tasks; // guarded by m_lock
    std::size_t m_busy = 0; // tasks running; guarded by m_lock
    std::size_t m_idle = 0; // threads waiting for a task; guarded by m_lock
    bool m_stopping = false; // guarded by m_lock
    Threads m_retired; // threads that ended for want of work, joined by the next post; guarded by m_lock
    Threads m_threads; // guarded by m_lock
};

} // namespace reelmint::shell
