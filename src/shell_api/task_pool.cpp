#include "shell_api/task_pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <new>
#include <system_error>

namespace reelmint::shell {

TaskPool::TaskPool(std::size_t core_threads, std::size_t max_threads, std::chrono::milliseconds idle_retire)
    : m_core_threads(std::min(core_threads, max_threads))
    , m_max_threads(std::max<std::size_t>(max_threads, 1))
    , m_idle_retire(idle_retire)
{
    std::unique_lock lock(m_lock);
    for (std::size_t i = 0; i < core_threads; ++i) {
        if (!start_thread())
            break; // post() tries again when work comes
    }
    // Ready when every thread waits for work: a task posted sooner would find none idle and start another.
    m_settled.wait(lock, [this] { return m_idle.size() == m_threads.size(); });
}

TaskPool::~TaskPool()
{
    Threads threads;
    Threads retired;
    {
        const std::scoped_lock lock(m_lock);
        m_stopping = true;
        for (Idle* idle : m_idle)
            idle->wake.notify_one();
        // Once stopping, no thread moves itself between the lists any more, so they can be taken out and joined.
        threads.swap(m_threads);
        retired.swap(m_retired);
    }
    for (auto& thread : threads)
        thread.request_stop();
    threads.clear();
    retired.clear();
}

bool TaskPool::start_thread()
{
    try {
        const auto self = m_threads.emplace(m_threads.end());
        try {
            // The thread's first step takes m_lock, which the caller holds, so `*self` is set before it looks.
            *self = std::jthread([this, self](const std::stop_token& stop) {
                pthread_setname_np(pthread_self(), "worker");
                work(stop, self);
            });
        } catch (const std::system_error&) {
            m_threads.erase(self);
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void TaskPool::post(std::move_only_function<void()> task)
{
    Threads finished; // joined after the lock is released: they have already left their loop
    Idle* taker = nullptr;
    {
        const std::scoped_lock lock(m_lock);
        finished.swap(m_retired);
        if (!m_idle.empty()) {
            taker = m_idle.back();
            m_idle.pop_back();
            taker->task = std::move(task);
            ++m_busy;
            // Signalled under the lock: once the lock is free the taker may have ended its wait and its life.
            taker->wake.notify_one();
        } else {
            // No idle thread: one more, unless the bound is reached or none can be started; then the task waits
            // for the next thread that comes free, which takes the one that has waited longest.
            m_tasks.push_back(std::move(task));
            if (!m_stopping && m_threads.size() < m_max_threads)
                (void)start_thread();
        }
    }
}

void TaskPool::work(const std::stop_token& stop, Threads::iterator self)
{
    Idle me;
    std::unique_lock lock(m_lock);
    while (true) {
        std::move_only_function<void()> task;
        if (!m_tasks.empty()) {
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            ++m_busy;
        } else {
            if (m_stopping || stop.stop_requested())
                return;
            m_idle.push_back(&me);
            if (m_idle.size() == m_threads.size())
                m_settled.notify_all();
            (void)me.wake.wait_for(lock, stop, m_idle_retire, [&] { return me.task != nullptr || m_stopping; });
            if (me.task == nullptr) {
                // Not handed anything (post() takes a thread off the list as it hands it a task).
                std::erase(m_idle, &me);
                if (m_stopping || stop.stop_requested())
                    return;
                if (m_threads.size() > m_core_threads) {
                    m_retired.splice(m_retired.end(), m_threads, self);
                    return;
                }
                continue;
            }
            task = std::move(me.task);
            me.task = nullptr;
        }
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task's responder settles itself while the task unwinds; the pool must outlive the failure.
        }
        task = nullptr;
        lock.lock();
        --m_busy;
        if (m_busy == 0 && m_tasks.empty())
            m_settled.notify_all();
    }
}

void TaskPool::wait_idle()
{
    std::unique_lock lock(m_lock);
    m_settled.wait(lock, [this] { return m_tasks.empty() && m_busy == 0; });
}

std::size_t TaskPool::thread_count() const
{
    const std::scoped_lock lock(m_lock);
    return m_threads.size();
}

std::size_t shell_pool_threads()
{
    return 4 * std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

} // namespace reelmint::shell
