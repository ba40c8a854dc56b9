#pragma once

#include "core/uuid.hpp"
#include "db/pool.hpp"
#include "ffmpeg/process.hpp"
#include "model/job.hpp"
#include "queue/events.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace reelmint::queue {

inline constexpr std::chrono::nanoseconds PROGRESS_MIN_INTERVAL = std::chrono::milliseconds(500);

// Whether a block read at `now` is kept when the last kept one was at `last`: a run's final block always is;
// others need PROGRESS_MIN_INTERVAL to have passed (a clock reading before `last` never qualifies).
[[nodiscard]] bool progress_block_due(
    std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point last, bool is_end) noexcept;

// One progress sample of a run covering [percent_start, percent_end] of the job, `duration_seconds` long.
[[nodiscard]] model::JobProgress compute_job_progress(
    const ffmpeg::FfmpegProgress& block, double duration_seconds, float percent_start, float percent_end) noexcept;

// Stores one sample in the job's row (failures ignored) and, with a sender, sends it as a job-progress event.
// Without a job id nothing happens.
void publish_job_progress(const db::Pool& pool, const std::optional<QueueEventSender>& events,
    const std::optional<Uuid>& job_id, const model::JobProgress& progress);

// The state behind one run's progress callback. Kept samples are stored and sent by a publisher thread of the
// reporter's own, so ffmpeg's output is never held up by the database; the publisher drains what is left when
// the reporter goes away, which puts every sample of a run in the row before the job's final status.
class ProgressReporter {
public:
    ProgressReporter(db::Pool pool, std::optional<QueueEventSender> events, double duration_seconds,
        float percent_start, float percent_end, std::optional<Uuid> job_id);
    ~ProgressReporter();
    ProgressReporter(const ProgressReporter&) = delete;
    ProgressReporter& operator=(const ProgressReporter&) = delete;

    // The callback's body: never waits on anything but a brief queue lock.
    void report_progress(const ffmpeg::FfmpegProgress& block);

private:
    void publish_loop(std::stop_token stop);

    db::Pool m_pool;
    std::mutex m_last_emit_mutex;
    std::chrono::steady_clock::time_point m_last_emit;
    std::optional<QueueEventSender> m_events;
    double m_duration_seconds;
    float m_percent_start;
    float m_percent_end;
    std::optional<Uuid> m_job_id;

    std::mutex m_pending_mutex;
    std::condition_variable_any m_pending_ready;
    std::deque<model::JobProgress> m_pending;
    std::jthread m_publisher; // last: it stops and joins before the members it uses go away
};

// A callback over a new reporter. The worker passes its event sender and job id; the preview render passes
// neither (its samples are only computed).
[[nodiscard]] ffmpeg::ProgressCallback make_progress_callback(db::Pool pool, std::optional<QueueEventSender> events,
    std::optional<Uuid> job_id, double duration_seconds, float percent_start, float percent_end);

} // namespace reelmint::queue
