#include "shell/task_pool.hpp"

#include <pthread.h>

#include <new>
#include <system_error>

namespace reelmint::shell {

TaskPool::TaskPool(std::size_t core_threads, std::chrono::milliseconds idle_retire)
    : m_core_threads(core_threads)
    , m_idle_retire(idle_retire)
{
    const std::scoped_lock lock(m_lock);
    for (std::size_t i = 0; i < core_threads; ++i) {
        if (!start_thread())
            break; // post() tries again when work comes
    }
}

TaskPool::~TaskPool()
{
    Threads threads;
    Threads retired;
    {
        const std::scoped_lock lock(m_lock);
        m_stopping = true;
        // Once stopping, no thread moves itself between the lists any more, so they can be taken out and joined.
        threads.swap(m_threads);
        retired.swap(m_retired);
    }
    for (auto& thread : threads)
        thread.request_stop();
    m_task_posted.notify_all();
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
    {
        const std::scoped_lock lock(m_lock);
        m_tasks.push_back(std::move(task));
        // Every queued task needs an idle thread of its own; otherwise one more thread. When none can be
        // started the task waits for the next thread that comes free.
        if (m_tasks.size() > m_idle && !m_stopping)
            (void)start_thread();
        finished.swap(m_retired);
    }
    m_task_posted.notify_one();
}

void TaskPool::work(const std::stop_token& stop, Threads::iterator self)
{
    std::unique_lock lock(m_lock);
    while (true) {
        ++m_idle;
        const bool got = m_task_posted.wait_for(lock, stop, m_idle_retire, [this] { return !m_tasks.empty(); });
        --m_idle;
        if (!got) {
            if (stop.stop_requested() || m_stopping)
                return;
            if (m_threads.size() > m_core_threads) {
                m_retired.splice(m_retired.end(), m_threads, self);
                return;
            }
            continue;
        }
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

} // namespace reelmint::shell
