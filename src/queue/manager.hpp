#pragma once

#include "core/error.hpp"
#include "core/uuid.hpp"
#include "db/pool.hpp"
#include "ffmpeg/process.hpp"
#include "queue/events.hpp"
#include "queue/wake_signal.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace reelmint::queue {

inline constexpr std::chrono::seconds DISPATCH_POLL_INTERVAL { 2 };
inline constexpr std::size_t MAX_PARALLEL_JOBS = 8;

// The cancel slot of one dispatched job (the running ffmpeg, if any), plus its mark that a cancel came. The mark
// matters when no ffmpeg runs at that moment (before the first pass, between passes, while one is starting):
// the worker checks it before and after every pass and the run when it starts ffmpeg, so such a cancel still wins.
struct RunningJob : ffmpeg::CancelSlot {
    bool interrupted = false; // guarded by mutex; set with `cancelled` when the program ends under the job

    // Marks the job cancelled, then kills and reaps its ffmpeg if one is running (false when none was).
    bool cancel();
    [[nodiscard]] bool is_cancelled();
    // The same stop as cancel, for the program's own end: the job then ends failed with kInterruptedText, as
    // restart recovery would have left it, rather than cancelled as if the user had asked.
    void interrupt();
    [[nodiscard]] bool is_interrupted();
};

// The error text of a job that the program's end stopped, written at shutdown or by restart recovery.
inline constexpr std::string_view kInterruptedText = "interrupted by app restart";

// One of the manager's worker slots, held by a worker from dispatch to the end of its finish_job.
class Permit {
public:
    Permit() = default;
    explicit Permit(std::counting_semaphore<MAX_PARALLEL_JOBS>& permits) noexcept
        : m_permits(&permits)
    {
    }
    Permit(Permit&& other) noexcept
        : m_permits(std::exchange(other.m_permits, nullptr))
    {
    }
    Permit& operator=(Permit&& other) noexcept
    {
        if (this != &other) {
            release();
            m_permits = std::exchange(other.m_permits, nullptr);
        }
        return *this;
    }
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }

    void release() noexcept
    {
        if (m_permits != nullptr)
            std::exchange(m_permits, nullptr)->release();
    }

private:
    std::counting_semaphore<MAX_PARALLEL_JOBS>* m_permits = nullptr;
};

// The queue's shared handle: the pool, the jobs that have a worker, the loop's wake signal, the event sender
// and the worker slots. Shared by reference counting; nothing in it is replaced after construction.
class QueueManager {
public:
    QueueManager(db::Pool pool, QueueEventSender events, std::size_t permit_count);
    QueueManager(const QueueManager&) = delete;
    QueueManager& operator=(const QueueManager&) = delete;

    [[nodiscard]] const db::Pool& pool() const noexcept { return m_pool; }
    [[nodiscard]] WakeSignal& wake() noexcept { return m_wake; }
    [[nodiscard]] const QueueEventSender& events() const noexcept { return m_events; }
    // N, fixed at construction.
    [[nodiscard]] std::size_t permit_count() const noexcept { return m_permit_count; }

    // running_jobs: each call holds the map's lock for that one lookup, insertion or removal only.
    [[nodiscard]] std::shared_ptr<RunningJob> find_running_job(const Uuid& id);
    void insert_running_job(const Uuid& id, std::shared_ptr<RunningJob> running);
    void remove_running_job(const Uuid& id);
    [[nodiscard]] bool is_running(const Uuid& id);
    [[nodiscard]] std::size_t running_count();
    // Waits until the job has no worker (its finish_job has removed it), at most `limit`. True when it has none.
    [[nodiscard]] bool wait_until_ended(const Uuid& id, std::chrono::milliseconds limit);

    // Held by the dispatch loop from its last read of a job's row until the job is in the map, and by a cancel from
    // its look for the job's worker until its own write of the job's end. A job the loop takes while it is being
    // cancelled is then either found with its worker, whose ffmpeg the cancel stops, or read by the loop as
    // cancelled; never started by a worker that the cancel did not see, for a row it has just marked cancelled.
    [[nodiscard]] std::unique_lock<std::mutex> hold_dispatch() { return std::unique_lock(m_dispatch_mutex); }

    // A free worker slot, never waiting for one.
    [[nodiscard]] std::optional<Permit> try_take_permit();

    // Interrupts every job that has a worker (see RunningJob::interrupt). The map's lock is released before any
    // job's own lock is taken.
    void interrupt_all();

private:
    friend class DispatchLoop;

    db::Pool m_pool;
    std::mutex m_dispatch_mutex;
    std::mutex m_running_jobs_mutex;
    std::map<Uuid, std::shared_ptr<RunningJob>> m_running_jobs; // guarded by m_running_jobs_mutex
    std::condition_variable m_job_ended; // signalled with m_running_jobs_mutex whenever an entry goes
    WakeSignal m_wake;
    QueueEventSender m_events;
    std::size_t m_permit_count;
    std::counting_semaphore<MAX_PARALLEL_JOBS> m_permits;
};

// 0 gives 1; anything above MAX_PARALLEL_JOBS gives MAX_PARALLEL_JOBS.
[[nodiscard]] std::size_t permit_count_for(std::uint8_t parallel_jobs) noexcept;

// The manager and the receiving end of its event channel (for forward_queue_events).
[[nodiscard]] std::pair<std::shared_ptr<QueueManager>, QueueEventReceiver> new_queue_manager(
    db::Pool pool, std::uint8_t parallel_jobs);

// What restart recovery did.
struct Recovery {
    std::size_t jobs = 0; // jobs marked failed
    std::vector<std::string> removed_outputs; // partial outputs of those jobs that were deleted
};

// Start-up repair: jobs left `running` or `generating_preview` by an earlier run become `failed` with
// kInterruptedText. The partial file of such a `running` job (the hidden name beside its output that its ffmpeg
// wrote) is deleted; the output's own name holds only a whole output, or what was not the job's. Only the listing's
// failure is returned; a failed update leaves that job alone.
[[nodiscard]] Result<Recovery> recover_interrupted_jobs(const db::Pool& pool);

// Cancels the worker of a dispatched job, if it has one (see RunningJob::cancel). False when the job has no
// worker or no ffmpeg was running for it.
bool cancel_running_job(QueueManager& manager, const Uuid& job_id);

// The running dispatch loop and the workers it started. The application keeps it for the whole run; stopping
// (or destroying) it ends the loop and waits for the jobs in progress to finish, which is what tests need.
class DispatchLoop {
public:
    // Starts a job's worker thread, throwing std::system_error when the system has none to give.
    using WorkerStarter = std::move_only_function<std::jthread(std::move_only_function<void()>)>;

    explicit DispatchLoop(std::shared_ptr<QueueManager> manager);
    // With a starter of the caller's: tests use one that fails, standing in for a system out of threads.
    DispatchLoop(std::shared_ptr<QueueManager> manager, WorkerStarter start_worker);
    DispatchLoop(const DispatchLoop&) = delete;
    DispatchLoop& operator=(const DispatchLoop&) = delete;
    DispatchLoop(DispatchLoop&&) noexcept = default;
    DispatchLoop& operator=(DispatchLoop&&) noexcept = default;
    ~DispatchLoop();

    // Ends the loop, then joins every worker. Idempotent.
    void stop();
    // The program's orderly end: ends the loop so no job starts, interrupts every running job (its ffmpeg is
    // killed, its partial output removed, its row failed with kInterruptedText), then joins every worker.
    void interrupt();

    // Workers started and not yet joined.
    [[nodiscard]] std::size_t live_workers() const;

private:
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    struct State {
        std::shared_ptr<QueueManager> manager;
        mutable std::mutex workers_mutex;
        std::list<Worker> workers; // guarded by workers_mutex
        WorkerStarter start_worker; // used by the loop's thread only
        std::jthread loop; // last: joined before the rest goes away
    };

    static void run_dispatch_loop(State& state, std::stop_token stop);
    static void reap_finished_workers(State& state);

    std::unique_ptr<State> m_state;
};

// Starts run_dispatch_loop on a thread of its own with its own reference to the manager. The first scan comes
// with the first wake or after DISPATCH_POLL_INTERVAL.
[[nodiscard]] DispatchLoop start_dispatch_loop(std::shared_ptr<QueueManager> manager);

} // namespace reelmint::queue
