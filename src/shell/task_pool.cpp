#include "shell/task_pool.hpp"

#include <pthread.h>

namespace reelmint::shell {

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
    // All: a thread in wait_idle() shares this signal and must not swallow the one meant for a worker.
    m_changed.notify_all();
}

void TaskPool::work(const std::stop_token& stop)
{
    std::unique_lock lock(m_lock);
    while (true) {
        if (!m_changed.wait(lock, stop, [this] { return !m_tasks.empty(); }))
            return;
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        ++m_busy;
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task's responder settles itself while the task unwinds; the pool must outlive the failure.
        }
        task = nullptr;
        lock.lock();
        --m_busy;
        m_changed.notify_all();
    }
}

void TaskPool::wait_idle()
{
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_tasks.empty() && m_busy == 0; });
}

} // namespace reelmint::shell
