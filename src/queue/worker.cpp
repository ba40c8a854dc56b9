#include "queue/worker.hpp"

#include "core/log.hpp"
#include "core/output_folder.hpp"
#include "core/output_path.hpp"
#include "core/path_identity.hpp"
#include "core/source_identity.hpp"
#include "core/time.hpp"
#include "db/repository.hpp"
#include "ffmpeg/args.hpp"
#include "ffmpeg/hwaccel.hpp"
#include "ffmpeg/process.hpp"
#include "model/validation.hpp"
#include "queue/progress.hpp"
#include "queue/two_pass_folder.hpp"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>

namespace reelmint::queue {

namespace fs = std::filesystem;

namespace {

// How much shorter than expected an output may be and still count as whole.
constexpr double kShortOutputSlackSeconds = 1.0;
constexpr double kShortOutputSlackShare = 0.1;

constexpr std::string_view kLogTarget = "reelmint_lib::queue::worker";

struct PassOutcome {
    Result<void> result;
    std::optional<double> written_seconds; // the output time of ffmpeg's last progress report
};

// One ffmpeg run with its own progress range. A cancel mark seen before the start skips the run; one seen
// after it (a cancel that came as ffmpeg ended, when there was nothing left to kill) turns the run's outcome
// into Cancelled.
PassOutcome run_pass(QueueManager& manager, const model::Job& job, RunningJob& running, std::vector<std::string> args,
    double duration, float percent_start, float percent_end)
{
    if (running.is_cancelled())
        return { Unexpected(err::Cancelled {}), {} };
    Result<std::string> ran;
    // Written on the progress reader's thread, which the run joins before it returns.
    std::optional<std::uint64_t> last_out_time_us;
    {
        // The reporter lives only for this run; its last samples are stored before it goes away.
        auto report
            = make_progress_callback(manager.pool(), manager.events(), job.id, duration, percent_start, percent_end);
        const ffmpeg::ProgressCallback callback = [&](ffmpeg::FfmpegProgress sample) {
            if (sample.out_time_us)
                last_out_time_us = sample.out_time_us;
            report(std::move(sample));
        };
        ran = ffmpeg::run_ffmpeg(std::move(args), callback, &running);
    }
    if (!ran)
        return { Unexpected(ran.error()), {} };
    if (running.is_cancelled())
        return { Unexpected(err::Cancelled {}), {} };
    std::optional<double> written;
    if (last_out_time_us)
        written = static_cast<double>(*last_out_time_us) / 1e6;
    return { {}, written };
}

// The hidden file a conversion writes; removed when the conversion ends without moving it into place.
struct PartialFile {
    fs::path path;
    explicit PartialFile(fs::path p)
        : path(std::move(p))
    {
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    ~PartialFile()
    {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            log::warn(kLogTarget, "could not remove the partial output {}: {}", path.string(),
                std::error_code(errno, std::system_category()).message());
    }
};

// The outputs of the other unfinished jobs, read only when a finished output needs a name other than its own.
PathReserved other_jobs_outputs(const db::Pool& pool, const Uuid& id)
{
    return [&pool, id, outputs = std::optional<std::vector<PathIdentity>>()](std::string_view path) mutable {
        if (!outputs) {
            outputs.emplace();
            if (auto active = db::fetch_active_jobs(pool)) {
                for (const model::Job& other : *active)
                    if (other.id != id)
                        outputs->push_back(path_identity(other.output_path));
            }
        }
        const PathIdentity asked = path_identity(path);
        return std::ranges::any_of(*outputs, [&](const PathIdentity& o) { return same_file(o, asked); });
    };
}

// ffmpeg ends with success on a source that stops early (a truncated download still announces its full length):
// the output is then only as long as what could be read. That is no success; a small shortfall (rounding,
// audio padding) is. The length is what ffmpeg last reported writing, so the check costs no extra process.
std::optional<AppError> output_cut_short(std::optional<double> seconds, double expected_seconds)
{
    if (!seconds)
        return std::nullopt;
    const double allowed = std::max(kShortOutputSlackSeconds, expected_seconds * kShortOutputSlackShare);
    if (*seconds >= expected_seconds - allowed)
        return std::nullopt;
    return err::FfmpegFailed { 0,
        fmt::format("output is {:.1f} s long, expected {:.1f} s: the source ended early (truncated file?)", *seconds,
            expected_seconds) };
}

// The ffmpeg stage: one run, or two for a two-pass preset, writing `output`. `written_seconds` is how far into the
// output ffmpeg got, when it said so.
Result<void> run_stage(QueueManager& manager, const model::Job& job, RunningJob& running, const model::Video& video,
    const model::EncodingPreset& preset, double duration, const fs::path& output,
    std::optional<double>& written_seconds)
{
    if (std::holds_alternative<model::quality::TwoPass>(preset.video.quality_mode)) {
        auto folder = create_two_pass_folder(fs::temp_directory_path());
        if (!folder)
            return Unexpected(folder.error());
        FolderGuard guard(folder->path, std::move(folder->lock));
        folder->lock.reset();
        const auto pass_log = folder->path / kPassLogName;

        auto first = ffmpeg::build_ffmpeg_args(video, preset, output, ffmpeg::encode_mode::FirstPass { pass_log });
        if (!first)
            return Unexpected(first.error());
        auto first_pass = run_pass(manager, job, running, std::move(*first), duration, 0.0F, 50.0F);
        if (!first_pass.result)
            return first_pass.result;

        auto second = ffmpeg::build_ffmpeg_args(video, preset, output, ffmpeg::encode_mode::SecondPass { pass_log });
        if (!second)
            return Unexpected(second.error());
        auto second_pass = run_pass(manager, job, running, std::move(*second), duration, 50.0F, 100.0F);
        written_seconds = second_pass.written_seconds;
        return second_pass.result;
    }

    auto args = ffmpeg::build_ffmpeg_args(video, preset, output, ffmpeg::encode_mode::Single {});
    if (!args)
        return Unexpected(args.error());
    auto single = run_pass(manager, job, running, std::move(*args), duration, 0.0F, 100.0F);
    written_seconds = single.written_seconds;
    return single.result;
}

} // namespace

bool RunningJob::cancel()
{
    return ffmpeg::cancel_running_ffmpeg(*this);
}

bool RunningJob::is_cancelled()
{
    const std::lock_guard lock(mutex);
    return cancelled;
}

namespace {

struct Conversion {
    Result<std::string> outcome;
    // Said with the completion: how the run differed from the preset.
    std::optional<std::string> notice {};
    // The job left the dispatchable statuses before the worker could start it (a cancel that came while the job
    // had no worker to reach): whoever moved it has stored and told its status, so the worker reports nothing.
    bool superseded = false;
};

Conversion convert(QueueManager& manager, const model::Job& job, RunningJob& running)
{
    const auto& pool = manager.pool();

    auto found = db::fetch_video(pool, job.video_id);
    if (!found)
        return { Unexpected(found.error()) };
    if (!*found)
        return { Unexpected(err::VideoNotFound { job.video_id.to_string() }) };
    const model::Video& video = **found;

    if (!video.metadata)
        return { Unexpected(err::InvalidConfig { "video has no metadata" }) };
    // Converted only as the file that was added: the job's settings, trim and progress all come from its probe.
    if (auto unchanged = check_source_unchanged(video.source_path, video.source_identity); !unchanged)
        return { Unexpected(std::move(unchanged.error())) };

    // However the job got its path, ffmpeg never writes over the file it reads.
    if (auto refused = refuse_writing_over_source(job.output_path, video.source_path); !refused)
        return { Unexpected(std::move(refused.error())) };

    const fs::path output(job.output_path);
    if (const auto parent = output.parent_path(); !parent.empty()) {
        if (auto ready = prepare_output_folder(parent); !ready)
            return { Unexpected(std::move(ready.error())) };
    }

    // A cancel that came before any ffmpeg ran for the job must not be overwritten by `running`.
    if (running.is_cancelled())
        return { Unexpected(err::Cancelled {}) };
    // The dispatch loop's read of the row may be older than a cancel that found no worker to stop; marking the job
    // running only while it still waits keeps that cancel.
    auto marked = db::start_dispatched_job(pool, job.id, Timestamp::now());
    if (!marked)
        return { Unexpected(marked.error()) };
    if (!*marked) {
        auto stored = db::fetch_job(pool, job.id);
        if (!stored)
            return { Unexpected(stored.error()) };
        if (!*stored)
            return { Unexpected(err::JobNotFound { job.id.to_string() }) };
        return { Unexpected(err::Cancelled {}), {}, true };
    }

    auto settings = db::load_settings(pool);
    if (!settings)
        return { Unexpected(settings.error()) };
    // A forced backend this machine cannot run would fail the job at its start; the settings promise software then.
    auto runnable = ffmpeg::runnable_here(model::effective_preset(job.preset_snapshot,
        settings->hw_accel_override == model::HwAccelOverride::SoftwareOnly ? model::SoftwareOnly::Yes
                                                                            : model::SoftwareOnly::No,
        settings->forced_hw_backend));
    if (runnable.fallback)
        log::warn(kLogTarget, "job {}: {}", job.id.to_string(), *runnable.fallback);
    const model::EncodingPreset& preset = runnable.preset;

    const double duration = ffmpeg::output_seconds(video, preset);
    // ffmpeg writes a hidden file beside the output, which takes the output's name only once it is whole: whatever is
    // at that name meanwhile (a link above all) is never written through, and a stopped job leaves no partial file
    // under the name the user sees. Its name comes from the job, so restart recovery finds it after a kill.
    const PartialFile partial(partial_output_path(output, job.id.to_string()));
    std::optional<double> written_seconds;
    if (auto stage = run_stage(manager, job, running, video, preset, duration, partial.path, written_seconds); !stage)
        return { Unexpected(naming_final_path(std::move(stage.error()), partial.path, job.output_path)) };

    struct stat st { };
    if (::lstat(partial.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return { Unexpected(err::FfmpegFailed { 0, "output file not produced" }) };
    if (auto cut_short = output_cut_short(written_seconds, duration))
        return { Unexpected(std::move(*cut_short)) };
    // A job that ran before (a requeue) replaces its own earlier output at the name; a new one replaces nothing.
    const Replace replace = job.finished_at ? Replace::RegularFile : Replace::Nothing;
    auto placed = place_output(partial.path, job.output_path, replace, other_jobs_outputs(pool, job.id));
    if (!placed)
        return { Unexpected(std::move(placed.error())) };
    if (*placed != job.output_path) {
        log::info(kLogTarget, "job {}: {} was taken meanwhile; the output is {}", job.id.to_string(), job.output_path,
            *placed);
        if (auto stored = db::update_job_output_path(pool, job.id, *placed); !stored)
            log::warn(kLogTarget, "job {}: its output's new name was not stored: {}", job.id.to_string(),
                stored.error().message());
    }
    return { std::move(*placed), std::move(runnable.fallback) };
}

} // namespace

Result<std::string> convert_job(QueueManager& manager, const model::Job& job, RunningJob& running)
{
    return convert(manager, job, running).outcome;
}

namespace {

// Whether a final write that changed no row lost to a cancel that finished the job first. A row that is gone (or
// cannot be read) is not such a case: the outcome is still reported.
bool overtaken_by_cancel(const db::Pool& pool, const Uuid& id, const Result<bool>& written)
{
    if (!written || *written)
        return false;
    auto stored = db::fetch_job(pool, id);
    return stored && *stored && (*stored)->status == model::JobStatus::Cancelled;
}

// The entry goes only after the final status is stored: while it is there the loop cannot start the job again
// from a listing that still shows it queued (a job that failed before it was marked running).
void release_slot(QueueManager& manager, const Uuid& id, Permit permit)
{
    manager.remove_running_job(id);
    manager.wake().notify_one();
    permit.release();
}

} // namespace

void finish_job(QueueManager& manager, const model::Job& job, const Result<std::string>& outcome, Permit permit,
    std::optional<std::string> notice)
{
    const auto& pool = manager.pool();
    // The end is written only while the job is unfinished: a cancel that stored `cancelled` first (its own text and
    // time) has told the page already, and its row stays as a reader saw it then.
    const bool completed = outcome.has_value();
    const bool cancelled = !completed && outcome.error().is<err::Cancelled>();
    const auto status = completed ? model::JobStatus::Completed
        : cancelled               ? model::JobStatus::Cancelled
                                  : model::JobStatus::Failed;
    auto text = completed ? std::optional<std::string>() : app_error_message(outcome.error());
    const auto written = db::finish_unfinished_job(pool, job.id, status, Timestamp::now(), text);
    if (!written)
        log::warn(
            kLogTarget, "job {}: its final status was not stored: {}", job.id.to_string(), written.error().message());
    if (!overtaken_by_cancel(pool, job.id, written)) {
        manager.events().send(event::JobStatusChange { job.id, model::JobStatus::Running, status });
        if (completed)
            manager.events().send(event::JobCompleted { job.id, *outcome, std::move(notice) });
        else if (!cancelled)
            manager.events().send(event::JobFailed { job.id, std::move(*text) });
    }
    release_slot(manager, job.id, std::move(permit));
}

namespace {

// A job that the program's end stopped: failed with the text restart recovery writes, so the page offers to
// requeue it as it does after a crash.
void finish_interrupted(QueueManager& manager, const model::Job& job, Permit permit)
{
    const std::string text(kInterruptedText);
    const auto written
        = db::finish_unfinished_job(manager.pool(), job.id, model::JobStatus::Failed, Timestamp::now(), text);
    if (!written)
        log::warn(
            kLogTarget, "job {}: could not store its interruption: {}", job.id.to_string(), written.error().message());
    if (!overtaken_by_cancel(manager.pool(), job.id, written)) {
        manager.events().send(event::JobStatusChange { job.id, model::JobStatus::Running, model::JobStatus::Failed });
        manager.events().send(event::JobFailed { job.id, text });
    }
    release_slot(manager, job.id, std::move(permit));
}

} // namespace

void run_job(std::shared_ptr<QueueManager> manager, model::Job job, Permit permit, std::shared_ptr<RunningJob> running)
{
    log::info(kLogTarget, "job {} started: output {}", job.id.to_string(), job.output_path);
    Conversion conversion { Unexpected(err::Internal { "worker ended early" }) };
    try {
        conversion = convert(*manager, job, *running);
    } catch (const std::exception& e) {
        // Nothing below should throw; if something does, the job still ends and its slot is freed.
        conversion = { Unexpected(err::Internal { e.what() }) };
    }
    const bool interrupted
        = running->is_interrupted() && !conversion.outcome && conversion.outcome.error().is<err::Cancelled>();
    running.reset();
    if (conversion.superseded) {
        log::info(kLogTarget, "job {} ended before it ran: its status changed meanwhile", job.id.to_string());
        release_slot(*manager, job.id, std::move(permit));
    } else if (interrupted) {
        log::info(
            kLogTarget, "job {} interrupted by the program's end: output {}", job.id.to_string(), job.output_path);
        finish_interrupted(*manager, job, std::move(permit));
    } else {
        if (conversion.outcome)
            log::info(kLogTarget, "job {} completed: output {}", job.id.to_string(), *conversion.outcome);
        else if (conversion.outcome.error().is<err::Cancelled>())
            log::info(kLogTarget, "job {} cancelled: output {}", job.id.to_string(), job.output_path);
        else
            log::info(kLogTarget, "job {} failed: output {}: {}", job.id.to_string(), job.output_path,
                app_error_message(conversion.outcome.error()));
        finish_job(*manager, job, conversion.outcome, std::move(permit), std::move(conversion.notice));
    }
}

} // namespace reelmint::queue
