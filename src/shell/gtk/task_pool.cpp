/*
 * Runs posted tasks on a fixed set of threads, taken in posting order from one queue that a lock
 * guards, with a condition variable waking idle threads. The destructor asks every thread to stop,
 * joins them by clearing the vector, and then drops any task still queued.
 */
#include "shell/gtk/task_pool.hpp"

#include <pthread.h>

namespace reelmint::shell::gtk {

TaskPool::TaskPool(std::size_t threads)
{
    m_threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        m_threads.emplace_back([this](const std::stop_token& stop) {
            pthread_setname_np(pthread_self(), "worker");
            work(stop);
        });
}

TaskPool::~TaskPool()
{
    for (auto& thread : m_threads)
        thread.request_stop();
    m_changed.notify_all();
    m_threads.clear();
    const std::scoped_lock lock(m_lock);
    m_tasks.clear();
}

void TaskPool::post(std::move_only_function<void()> task)
{
    {
        const std::scoped_lock lock(m_lock);
        m_tasks.push_back(std::move(task));
    }
    m_changed.notify_one();
}

void TaskPool::work(const std::stop_token& stop)
{
    std::unique_lock lock(m_lock);
    while (true) {
        if (!m_changed.wait(lock, stop, [this] { return !m_tasks.empty(); }))
            return;
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task's responder settles itself while the task unwinds; the pool must outlive the failure.
        }
        // The task and what it captured are destroyed before the lock is taken again, so a
        // destructor that posts to this pool cannot deadlock on m_lock.
        task = nullptr;
        lock.lock();
    }
}

} // namespace reelmint::shell::gtk
