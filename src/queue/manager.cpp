#include "queue/manager.hpp"

#include "core/log.hpp"
#include "core/output_path.hpp"
#include "core/time.hpp"
#include "db/repository.hpp"
#include "model/job_transition.hpp"
#include "queue/worker.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace reelmint::queue {

namespace {
constexpr std::string_view kLogTarget = "reelmint_lib::queue";

bool is_runnable(model::JobStatus s) noexcept
{
    return model::movable_by(model::JobMover::Dispatch).contains(s);
}
} // namespace

QueueManager::QueueManager(db::Pool pool, QueueEventSender events, std::size_t permit_count)
    : m_pool(std::move(pool))
    , m_events(std::move(events))
    , m_permit_count(permit_count)
    , m_permits(static_cast<std::ptrdiff_t>(permit_count))
{
}

std::shared_ptr<RunningJob> QueueManager::find_running_job(const Uuid& id)
{
    const std::lock_guard lock(m_running_jobs_mutex);
    const auto it = m_running_jobs.find(id);
    return it == m_running_jobs.end() ? nullptr : it->second;
}

void QueueManager::insert_running_job(const Uuid& id, std::shared_ptr<RunningJob> running)
{
    const std::lock_guard lock(m_running_jobs_mutex);
    m_running_jobs.insert_or_assign(id, std::move(running));
}

void QueueManager::remove_running_job(const Uuid& id)
{
    std::shared_ptr<RunningJob> removed; // released after the lock
    const std::lock_guard lock(m_running_jobs_mutex);
    if (const auto it = m_running_jobs.find(id); it != m_running_jobs.end()) {
        removed = std::move(it->second);
        m_running_jobs.erase(it);
        m_job_ended.notify_all();
    }
}

bool QueueManager::wait_until_ended(const Uuid& id, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_running_jobs_mutex);
    return m_job_ended.wait_for(lock, limit, [&] { return !m_running_jobs.contains(id); });
}

bool QueueManager::is_running(const Uuid& id)
{
    const std::lock_guard lock(m_running_jobs_mutex);
    return m_running_jobs.contains(id);
}

std::size_t QueueManager::running_count()
{
    const std::lock_guard lock(m_running_jobs_mutex);
    return m_running_jobs.size();
}

std::optional<Permit> QueueManager::try_take_permit()
{
    if (!m_permits.try_acquire())
        return std::nullopt;
    return Permit(m_permits);
}

std::size_t permit_count_for(std::uint8_t parallel_jobs) noexcept
{
    return std::clamp<std::size_t>(parallel_jobs, 1, MAX_PARALLEL_JOBS);
}

std::pair<std::shared_ptr<QueueManager>, QueueEventReceiver> new_queue_manager(
    db::Pool pool, std::uint8_t parallel_jobs)
{
    auto [sender, receiver] = make_channel<QueueEvent>();
    auto manager = std::make_shared<QueueManager>(std::move(pool), std::move(sender), permit_count_for(parallel_jobs));
    return { std::move(manager), std::move(receiver) };
}

Result<Recovery> recover_interrupted_jobs(const db::Pool& pool)
{
    auto jobs = db::fetch_active_jobs(pool);
    if (!jobs)
        return Unexpected(jobs.error());
    Recovery recovery;
    for (const auto& job : *jobs) {
        if (!model::movable_by(model::JobMover::Recovery).contains(job.status))
            continue;
        auto updated = db::update_job_status(
            pool, job.id, model::JobStatus::Failed, {}, Timestamp::now(), std::string(kInterruptedText));
        if (!updated) {
            log::warn(kLogTarget, "restart recovery: job {} stays {}: {}", job.id.to_string(),
                model::job_status_text(job.status), updated.error().message());
            continue;
        }
        ++recovery.jobs;
        log::info(kLogTarget, "restart recovery: job {} was {} when the program stopped; marked failed",
            job.id.to_string(), model::job_status_text(job.status));
        // A preview's clip lives in the previews folder, which start-up cleans by age; a conversion wrote only its
        // partial file beside the output, under a name of the job's own. What is at the output's name is not the
        // job's: it takes that name only whole.
        if (job.status != model::JobStatus::Running || job.output_path.empty())
            continue;
        const std::filesystem::path partial = partial_output_path(job.output_path, job.id.to_string());
        struct stat st { };
        if (::lstat(partial.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlink(partial.c_str()) == 0) {
            log::info(kLogTarget, "restart recovery: removed the partial output {} of job {}", partial.string(),
                job.id.to_string());
            recovery.removed_outputs.push_back(partial.string());
        } else {
            log::warn(kLogTarget, "restart recovery: could not remove the partial output {}: {}", partial.string(),
                std::error_code(errno, std::system_category()).message());
        }
    }
    return recovery;
}

void RunningJob::interrupt()
{
    {
        const std::lock_guard lock(mutex);
        interrupted = true;
    }
    (void)cancel();
}

bool RunningJob::is_interrupted()
{
    const std::lock_guard lock(mutex);
    return interrupted;
}

void QueueManager::interrupt_all()
{
    std::vector<std::shared_ptr<RunningJob>> running;
    {
        const std::lock_guard lock(m_running_jobs_mutex);
        for (const auto& [id, job] : m_running_jobs)
            running.push_back(job);
    }
    for (const auto& job : running)
        job->interrupt();
}

bool cancel_running_job(QueueManager& manager, const Uuid& job_id)
{
    // The map's lock is released before the job's own lock is taken.
    auto running = manager.find_running_job(job_id);
    return running && running->cancel();
}

DispatchLoop::DispatchLoop(std::shared_ptr<QueueManager> manager)
    : DispatchLoop(
        std::move(manager), [](std::move_only_function<void()> body) { return std::jthread(std::move(body)); })
{
}

DispatchLoop::DispatchLoop(std::shared_ptr<QueueManager> manager, WorkerStarter start_worker)
    : m_state(std::make_unique<State>())
{
    m_state->manager = std::move(manager);
    m_state->start_worker = std::move(start_worker);
    m_state->loop = std::jthread([state = m_state.get()](std::stop_token stop) {
        ::pthread_setname_np(::pthread_self(), "dispatch-loop");
        run_dispatch_loop(*state, stop);
    });
}

DispatchLoop::~DispatchLoop()
{
    stop();
}

void DispatchLoop::stop()
{
    if (!m_state)
        return;
    if (m_state->loop.joinable()) {
        m_state->loop.request_stop();
        m_state->loop.join();
    }
    std::list<Worker> workers;
    {
        const std::lock_guard lock(m_state->workers_mutex);
        workers.swap(m_state->workers);
    }
    workers.clear(); // joins each worker once its job has finished
    m_state->manager.reset(); // the loop's reference goes with the loop
}

void DispatchLoop::interrupt()
{
    if (!m_state)
        return;
    if (m_state->loop.joinable()) {
        m_state->loop.request_stop();
        m_state->loop.join();
    }
    if (m_state->manager)
        m_state->manager->interrupt_all();
    stop();
}

std::size_t DispatchLoop::live_workers() const
{
    if (!m_state)
        return 0;
    const std::lock_guard lock(m_state->workers_mutex);
    return m_state->workers.size();
}

void DispatchLoop::reap_finished_workers(State& state)
{
    std::list<Worker> finished;
    {
        const std::lock_guard lock(state.workers_mutex);
        for (auto it = state.workers.begin(); it != state.workers.end();) {
            const auto next = std::next(it);
            if (it->done->load(std::memory_order_acquire))
                finished.splice(finished.end(), state.workers, it);
            it = next;
        }
    }
    // Their bodies have returned; joining only collects the threads.
}

void DispatchLoop::run_dispatch_loop(State& state, std::stop_token stop)
{
    QueueManager& manager = *state.manager;
    while (!stop.stop_requested()) {
        if (manager.wake().wait_for(DISPATCH_POLL_INTERVAL, stop) == WakeSignal::Outcome::Stopped)
            return;
        reap_finished_workers(state);

        // One wake starts as many jobs as there are free permits and runnable jobs.
        while (!stop.stop_requested()) {
            auto jobs = db::fetch_active_jobs(manager.pool());
            if (!jobs) {
                log::warn(kLogTarget, "dispatch: the queue could not be read: {}", jobs.error().message());
                break; // tried again on the next wake or poll
            }

            std::vector<model::Job*> runnable;
            for (auto& job : *jobs)
                if (is_runnable(job.status))
                    runnable.push_back(&job);
            if (runnable.empty())
                break;

            model::Job* candidate = nullptr;
            {
                const std::lock_guard lock(manager.m_running_jobs_mutex);
                const auto it = std::ranges::find_if(
                    runnable, [&](const model::Job* j) { return !manager.m_running_jobs.contains(j->id); });
                if (it != runnable.end())
                    candidate = *it;
            }
            if (candidate == nullptr)
                break;

            auto permit = manager.try_take_permit();
            if (!permit)
                break; // a finishing worker wakes the loop, or the next poll finds the job

            auto running = std::make_shared<RunningJob>();
            std::optional<model::Job> taken;
            {
                const auto dispatching = manager.hold_dispatch();
                // The listing may predate the end of a worker of this same job: one that failed before it marked
                // the job running, and left the map after storing its final status. Reading the row again after
                // the map lookup sees that status, so the job is not started a second time.
                auto fresh = db::fetch_job(manager.pool(), candidate->id);
                if (!fresh)
                    break;
                if (!*fresh || !is_runnable((*fresh)->status))
                    continue; // the permit goes back; list again
                taken = std::move(**fresh);
                manager.insert_running_job(taken->id, running);
            }
            model::Job job = std::move(*taken);
            manager.events().send(event::JobStatusChange { job.id, job.status, model::JobStatus::Running });

            auto done = std::make_shared<std::atomic<bool>>(false);
            const auto id = job.id;
            const model::JobStatus status = job.status;
            std::jthread worker;
            try {
                worker = state.start_worker([manager_ref = state.manager, job = std::move(job),
                                                permit = std::move(*permit), running, done]() mutable {
                    ::pthread_setname_np(::pthread_self(), "job-worker");
                    run_job(std::move(manager_ref), std::move(job), std::move(permit), std::move(running));
                    done->store(true, std::memory_order_release);
                });
            } catch (const std::system_error&) {
                // No thread to be had: the permit went back with the lambda; the job stays queued for a later
                // scan instead of being held in the map by a worker that never ran. The page was told it runs,
                // so it is told that it does not.
                manager.remove_running_job(id);
                manager.events().send(event::JobStatusChange { id, model::JobStatus::Running, status });
                break;
            }
            const std::lock_guard lock(state.workers_mutex);
            state.workers.push_back(Worker { std::move(worker), std::move(done) });
        }
    }
}

DispatchLoop start_dispatch_loop(std::shared_ptr<QueueManager> manager)
{
    return DispatchLoop(std::move(manager));
}

} // namespace reelmint::queue
