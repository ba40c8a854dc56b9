#include "commands/jobs.hpp"

#include "core/log.hpp"
#include "core/output_path.hpp"
#include "core/path_identity.hpp"
#include "core/source_identity.hpp"
#include "db/repository.hpp"
#include "db/transaction.hpp"
#include "model/job_transition.hpp"
#include "model/stream_copy.hpp"
#include "model/validation.hpp"
#include "queue/manager.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace reelmint::commands {
namespace {

using model::JobStatus;

Result<model::Job> fetch_existing_job(db::ConnectionRef conn, const Uuid& id)
{
    auto found = db::fetch_job(conn, id);
    REELMINT_RETURN_IF_ERROR(found);
    if (!*found)
        return Unexpected(err::JobNotFound { id.to_string() });
    return std::move(**found);
}

AppError not_cancellable(JobStatus status)
{
    return err::JobNotCancellable { std::string(model::job_status_text(status)) };
}

// The answer to a conditional write that changed no row: the job moved on since the command looked at it, and the
// caller learns the status it has now (or that it is gone).
AppError refused_as_it_is_now(const db::Pool& pool, const Uuid& id)
{
    auto again = fetch_existing_job(pool, id);
    if (!again)
        return std::move(again.error());
    return not_cancellable(again->status);
}

// The output paths of the unfinished jobs other than `except`, in the form that sees through spellings.
struct ReservedOutputs {
    std::vector<PathIdentity> paths;

    [[nodiscard]] bool holds(const PathIdentity& path) const
    {
        return std::ranges::any_of(paths, [&](const PathIdentity& r) { return same_file(r, path); });
    }
    [[nodiscard]] bool holds(std::string_view path) const { return holds(path_identity(path)); }
};

Result<ReservedOutputs> reserved_outputs(const db::Pool& pool, const std::optional<Uuid>& except = std::nullopt)
{
    auto active = db::fetch_active_jobs(pool);
    REELMINT_RETURN_IF_ERROR(active);
    ReservedOutputs reserved;
    reserved.paths.reserve(active->size());
    for (const model::Job& job : *active) {
        if (job.id != except)
            reserved.paths.push_back(path_identity(job.output_path));
    }
    return reserved;
}

// The first of the path and its numbered variants that no file and no unfinished job holds. Called with the job
// creation lock held, so that the answer stays true until the caller has stored its job.
Result<std::string> free_output_path(const AppState& state, std::string_view output_path)
{
    auto reserved = reserved_outputs(state.pool);
    REELMINT_RETURN_IF_ERROR(reserved);
    return unique_output_path(output_path, [&](std::string_view p) { return reserved->holds(p); });
}

bool free_or_regular_file(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

// How long a stopped job's worker may take to end: its ffmpeg is already killed, so only the removal of the
// partial output and the final status write are left.
constexpr std::chrono::milliseconds kWorkerEndLimit = std::chrono::seconds(30);

// Marks an unfinished job cancelled and kills its ffmpeg when one runs, then tells the page and removes the
// partial output of the conversion it stopped. False when there was nothing to cancel: the job finished before
// the write, and it stays as it finished.
Result<bool> cancel_unfinished(const AppState& state, const model::Job& job)
{
    // Without it, the queue could start the job between the look for its worker (none yet) and the write below,
    // and convert to the end a job stored as cancelled.
    const auto no_dispatch = state.queue->hold_dispatch();
    const std::shared_ptr<queue::RunningJob> worker = state.queue->find_running_job(job.id);
    const bool killed = worker != nullptr && worker->cancel();
    // The write checks again that the job is unfinished, in the same statement: its worker may have finished it
    // since it was read, and a job that completed must stay completed, with its output.
    // Its text is the one the stopped worker stores too: whichever of the two writes first, the other changes
    // nothing, so a reader never sees the job's end change.
    const std::string text = killed ? app_error_message(err::Cancelled {}) : std::string("cancelled by user");
    auto written = db::cancel_unfinished_job(state.pool, job.id, Timestamp::now(), text);
    REELMINT_RETURN_IF_ERROR(written);
    if (!*written && !killed) {
        // A worker that had not started its ffmpeg yet sees the cancel's mark and may store the end before this
        // write: then the cancel took place all the same. Any other end it stored is its own.
        if (worker == nullptr)
            return false;
        REELMINT_TRY(now, db::fetch_job(state.pool, job.id));
        return now && now->status == JobStatus::Cancelled;
    }
    // A conversion this cancel stopped always ends `cancelled`: when its worker stored that first, the cancel
    // still took place, and the worker has told the page.
    if (*written)
        state.queue->events().send(queue::event::JobStatusChange { job.id, JobStatus::Running, JobStatus::Cancelled });
    // The conversion this cancel stopped wrote only its partial file; what is at the output path is not its own.
    const std::filesystem::path partial = partial_output_path(job.output_path, job.id.to_string());
    if (killed && ::unlink(partial.c_str()) != 0 && errno != ENOENT)
        log::warn("reelmint_lib::commands::jobs", "cancelled job {}: its partial output {} stays: {}",
            job.id.to_string(), partial.string(), std::error_code(errno, std::system_category()).message());
    return true;
}

// Every job, newest first, through a writer of the list's form.
template <typename ListWriter> Result<void> write_jobs(json::Writer& out, const AppState& state)
{
    ListWriter jobs(out);
    REELMINT_RETURN_IF_ERROR(db::visit_jobs(state.pool, [&jobs](const model::Job& j) { jobs.add(j); }));
    jobs.finish();
    return {};
}

} // namespace

Result<std::string> resolve_output_path(const AppState& state, std::string_view output_path)
{
    const std::scoped_lock creating(state.job_creation);
    return free_output_path(state, output_path);
}

Result<model::Job> create_job(
    const AppState& state, const Uuid& video_id, model::EncodingPreset preset, std::string output_path)
{
    if (auto problem = model::validate_encoding_preset(preset))
        return Unexpected(err::InvalidConfig { std::move(*problem) });
    auto video = db::fetch_video(state.pool, video_id);
    REELMINT_RETURN_IF_ERROR(video);
    if (!*video)
        return Unexpected(err::VideoNotFound { video_id.to_string() });
    REELMINT_RETURN_IF_ERROR(check_source_unchanged((*video)->source_path, (*video)->source_identity));
    // A stream the container cannot hold would fail the job at its start; it is refused before there is a job.
    if ((*video)->metadata) {
        if (auto problem = model::copy_problem(*(*video)->metadata, preset))
            return Unexpected(err::InvalidConfig { std::move(*problem) });
    }

    // Choosing the path and storing the job are one step: two calls for the same file (a double click, the same
    // video added twice) must not both pick the same free name.
    const std::scoped_lock creating(state.job_creation);
    REELMINT_TRY(free_path, free_output_path(state, output_path));

    model::Job job;
    job.id = Uuid::random();
    job.video_id = video_id;
    job.preset_snapshot = std::move(preset);
    job.output_path = std::move(free_path);
    // Reached only when every numbered name is taken too: the path given is then kept, but never over the source.
    REELMINT_RETURN_IF_ERROR(refuse_writing_over_source(job.output_path, (*video)->source_path));
    job.status = JobStatus::Queued;
    job.created_at = Timestamp::now();
    REELMINT_RETURN_IF_ERROR(db::insert_job(state.pool, job));
    return job;
}

Result<void> list_jobs(json::Writer& out, const AppState& state, std::optional<bool> table)
{
    return table.value_or(false) ? write_jobs<model::JobTableWriter>(out, state)
                                 : write_jobs<model::JobArrayWriter>(out, state);
}

Result<std::optional<Timestamp>> get_previous_run_start(const AppState& state)
{
    return state.previous_run_start;
}

Result<model::Job> get_job(const AppState& state, const Uuid& id)
{
    return fetch_existing_job(state.pool, id);
}

Result<void> cancel_job(const AppState& state, const Uuid& id)
{
    auto job = fetch_existing_job(state.pool, id);
    REELMINT_RETURN_IF_ERROR(job);
    if (model::is_finished(job->status))
        return Unexpected(not_cancellable(job->status));
    REELMINT_TRY(cancelled, cancel_unfinished(state, *job));
    if (!cancelled)
        return Unexpected(refused_as_it_is_now(state.pool, id));
    return {};
}

Result<void> stop_jobs(const AppState& state, const std::vector<model::Job>& jobs)
{
    std::vector<Uuid> stopping;
    for (const model::Job& job : jobs) {
        if (model::is_finished(job.status))
            continue;
        // A job that finished since it was read needs no stop; its row goes as any finished job's does.
        REELMINT_RETURN_IF_ERROR(cancel_unfinished(state, job));
        stopping.push_back(job.id);
    }
    // The killed ffmpegs end at once; what remains is each worker removing the partial output and storing its end.
    for (const Uuid& id : stopping) {
        if (!state.queue->wait_until_ended(id, kWorkerEndLimit))
            return Unexpected(err::Io { fmt::format("the conversion of job {} did not stop within {} s; try again",
                id.to_string(), std::chrono::duration_cast<std::chrono::seconds>(kWorkerEndLimit).count()) });
    }
    return {};
}

Result<model::Job> requeue_job(const AppState& state, const Uuid& id)
{
    // The same lock as create_job: while this job was finished, a new job may have taken its output path, and
    // the two must not both write one file.
    const std::scoped_lock creating(state.job_creation);
    auto job = fetch_existing_job(state.pool, id);
    REELMINT_RETURN_IF_ERROR(job);
    if (!model::is_finished(job->status))
        return Unexpected(not_cancellable(job->status));
    auto reserved = reserved_outputs(state.pool, id);
    REELMINT_RETURN_IF_ERROR(reserved);
    std::string output_path = job->output_path;
    // Only a clash moves it: its own earlier output at that path is what a rerun replaces. Anything there that is
    // no such output (a link, a folder) is a clash too: the rerun never writes through it or over it.
    if (reserved->holds(output_path) || !free_or_regular_file(output_path))
        output_path = unique_output_path(output_path, [&](std::string_view p) { return reserved->holds(p); });
    // The answer is read back inside the write: once it is committed the queue may start the job at any moment
    // (its poll does not wait for the wake below), and the caller is told the job as this call left it.
    REELMINT_TRY(connection, state.pool.acquire());
    REELMINT_TRY(transaction, db::Transaction::begin(*connection));
    // Checked again in the write itself: a job that another call requeued meanwhile may already be running.
    auto written = db::requeue_finished_job(*connection, id, Timestamp::now(), output_path);
    REELMINT_RETURN_IF_ERROR(written);
    if (!*written)
        return Unexpected(refused_as_it_is_now(state.pool, id));
    REELMINT_TRY(requeued, fetch_existing_job(*connection, id));
    REELMINT_RETURN_IF_ERROR(transaction.commit());
    state.queue->wake().notify_one();
    return requeued;
}

Result<void> delete_job(const AppState& state, const Uuid& id)
{
    auto job = fetch_existing_job(state.pool, id);
    REELMINT_RETURN_IF_ERROR(job);
    // An unfinished job is stopped before its row goes: a conversion left running would write on with no job to
    // show it.
    REELMINT_RETURN_IF_ERROR(stop_jobs(state, { *job }));
    return db::delete_job_row(state.pool, id);
}

Result<void> approve_preview(const AppState& state, const Uuid& job_id)
{
    auto job = fetch_existing_job(state.pool, job_id);
    REELMINT_RETURN_IF_ERROR(job);
    // The page approves right after create_job, and the 2-second poll may take the job in between: it then runs
    // already, which is what the approval asked for, so that is no failure to show.
    if (job->status == JobStatus::Running)
        return {};
    if (!model::movable_by(model::JobMover::Approve).contains(job->status))
        return Unexpected(not_cancellable(job->status));
    // Checked again in the write itself: the loop may have started the job since, and a running job must not go
    // back to waiting.
    auto written = db::approve_waiting_job(state.pool, job_id);
    REELMINT_RETURN_IF_ERROR(written);
    if (!*written) {
        AppError refused = refused_as_it_is_now(state.pool, job_id);
        if (refused == not_cancellable(JobStatus::Running))
            return {};
        return Unexpected(std::move(refused));
    }
    state.queue->wake().notify_one();
    return {};
}

} // namespace reelmint::commands
