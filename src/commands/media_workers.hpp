#pragma once

// The bounded set of threads that run the media tools for commands: probes, thumbnails, preview clips and
// size-estimate samples. Each task runs one ffprobe or ffmpeg at a time, so however many videos the page adds at
// once, no more of those children run than there are workers (about the number of cores), and the rest wait their
// turn instead of all competing for the processor and the disk together. Conversions have their own limit in the
// queue; smart actions run in their command.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace reelmint::commands {

class MediaWorkers {
public:
    explicit MediaWorkers(std::size_t count);
    // Drops the tasks not yet started and joins the workers once their current tasks have ended.
    ~MediaWorkers();
    MediaWorkers(const MediaWorkers&) = delete;
    MediaWorkers& operator=(const MediaWorkers&) = delete;

    // Background work nobody waits for (a thumbnail): it runs after every task that someone waits for.
    void post(std::move_only_function<void()> task);

    // Runs `work` on a worker and waits for its result (see `start`).
    template <typename F> std::invoke_result_t<F&> run(F&& work) { return start(std::forward<F>(work)).get(); }

    // Queues `work` as waited-for work and answers its result to come, so that a caller waiting for several runs
    // them side by side. Someone is waiting, so it goes ahead of background work; on a worker itself it runs at once
    // (waiting there for another worker could wait for ever).
    template <typename F> std::future<std::invoke_result_t<F&>> start(F&& work)
    {
        using R = std::invoke_result_t<F&>;
        std::packaged_task<R()> task(std::forward<F>(work));
        std::future<R> result = task.get_future();
        if (on_worker())
            task();
        else
            enqueue([task = std::move(task)]() mutable { task(); }, Urgency::Waited);
        return result;
    }

    [[nodiscard]] std::size_t size() const noexcept { return m_threads.size(); }
    // Tasks running now.
    [[nodiscard]] std::size_t busy();
    // Waits until no task is queued or running.
    void wait_idle();

private:
    enum class Urgency { Waited, Background };
    void enqueue(std::move_only_function<void()> task, Urgency urgency);
    void work(const std::stop_token& stop);
    [[nodiscard]] static bool on_worker() noexcept;

    std::mutex m_lock;
    std::condition_variable_any m_wake;
    std::condition_variable m_idle;
    std::deque<std::move_only_function<void()>> m_waited; // guarded by m_lock
    std::deque<std::move_only_function<void()>> m_background; // guarded by m_lock
    std::size_t m_busy = 0; // guarded by m_lock
    std::vector<std::jthread> m_threads; // last: the workers stop and are joined before the queues go
};

// The workers of the process: as many as the machine has cores, at least two.
[[nodiscard]] MediaWorkers& media_workers();

} // namespace reelmint::commands
