/*
 * Worker threads mark themselves with a thread-local flag and loop in work, taking waited-for
 * tasks before background ones and running each with the lock released. m_busy counts running
 * tasks, so wait_idle returns only once both queues are empty and nothing runs. The destructor
 * requests stop and joins.
 */
#include "commands/media_workers.hpp"

#include <pthread.h>

#include <algorithm>

namespace reelmint::commands {

namespace {
// Lets start run a task inline when called from a worker, instead of queuing behind itself.
thread_local bool t_on_worker = false;
}

MediaWorkers::MediaWorkers(std::size_t count)
{
    m_threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        m_threads.emplace_back([this](const std::stop_token& stop) {
            ::pthread_setname_np(::pthread_self(), "media-worker");
            t_on_worker = true;
            work(stop);
        });
    }
}

MediaWorkers::~MediaWorkers()
{
    for (auto& thread : m_threads)
        thread.request_stop();
    // Clearing joins each jthread; tasks still queued never run.
    m_threads.clear();
}

bool MediaWorkers::on_worker() noexcept
{
    return t_on_worker;
}

void MediaWorkers::post(std::move_only_function<void()> task)
{
    enqueue(std::move(task), Urgency::Background);
}

void MediaWorkers::enqueue(std::move_only_function<void()> task, Urgency urgency)
{
    {
        const std::scoped_lock lock(m_lock);
        (urgency == Urgency::Waited ? m_waited : m_background).push_back(std::move(task));
    }
    m_wake.notify_one();
}

std::size_t MediaWorkers::busy()
{
    const std::scoped_lock lock(m_lock);
    return m_busy;
}

void MediaWorkers::work(const std::stop_token& stop)
{
    std::unique_lock lock(m_lock);
    // The wait returns false once stop is requested, ending the loop even with tasks left queued.
    while (m_wake.wait(lock, stop, [this] { return !m_waited.empty() || !m_background.empty(); })) {
        auto& queue = m_waited.empty() ? m_background : m_waited;
        std::move_only_function<void()> task = std::move(queue.front());
        queue.pop_front();
        ++m_busy;
        // Unlocked so other workers and enqueue proceed while the task runs.
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A background task swallows its own failures; a waited one hands them to its caller.
        }
        // Destroyed before relocking, so whatever its captures release runs without m_lock held.
        task = nullptr;
        lock.lock();
        --m_busy;
        if (m_busy == 0 && m_waited.empty() && m_background.empty())
            m_idle.notify_all();
    }
}

void MediaWorkers::wait_idle()
{
    std::unique_lock lock(m_lock);
    m_idle.wait(lock, [this] { return m_busy == 0 && m_waited.empty() && m_background.empty(); });
}

MediaWorkers& media_workers()
{
    // hardware_concurrency may report zero; the max keeps at least two workers.
    static MediaWorkers workers(std::max(2U, std::thread::hardware_concurrency()));
    return workers;
}

} // namespace reelmint::commands
