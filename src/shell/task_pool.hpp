#pragma once

// The threads that run command bodies and other background work, so none of it blocks the GTK loop.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace reelmint::shell {

class TaskPool {
public:
    explicit TaskPool(std::size_t threads);
    // Stops taking tasks and joins the threads after the running tasks end; queued tasks are dropped (their
    // responders settle themselves as they go).
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void post(std::move_only_function<void()> task);
    // Waits until no task is queued or running.
    void wait_idle();

private:
    void work(const std::stop_token& stop);

    std::mutex m_lock;
    std::condition_variable_any m_changed;
    std::deque<std::move_only_function<void()>> m_tasks; // guarded by m_lock
    std::size_t m_busy = 0; // tasks running; guarded by m_lock
    std::vector<std::jthread> m_threads; // last: stopped and joined first
};

} // namespace reelmint::shell
