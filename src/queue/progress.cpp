#include "queue/progress.hpp"

#include "core/log.hpp"
#include "db/repository.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace reelmint::queue {

namespace {

// How much earlier than its creation a reporter pretends to have sent, so its first block always passes.
constexpr auto kInitialLastEmitAge = std::chrono::milliseconds(501);

// Truncation toward zero into u32 that saturates instead of being undefined: NaN gives 0, anything at or
// beyond 2^32 (infinity included) gives the largest value.
std::uint32_t saturating_u32(double v) noexcept
{
    if (!(v > 0))
        return 0;
    if (v >= 4294967296.0)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

// ffmpeg never prints a non-finite rate in practice, but one stored would be written as null and make the
// job row unreadable, so such a value counts as unknown.
float finite_or_zero(const std::optional<float>& v) noexcept
{
    return v && std::isfinite(*v) ? *v : 0.0F;
}

} // namespace

bool progress_block_due(
    std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point last, bool is_end) noexcept
{
    if (is_end)
        return true;
    return now >= last && now - last >= PROGRESS_MIN_INTERVAL;
}

model::JobProgress compute_job_progress(
    const ffmpeg::FfmpegProgress& block, double duration_seconds, float percent_start, float percent_end) noexcept
{
    double fraction = 0;
    if (duration_seconds > 0 && block.out_time_us)
        fraction = std::min(static_cast<double>(*block.out_time_us) / (duration_seconds * 1'000'000.0), 1.0);

    // The fraction is narrowed to 32 bits as a percentage first, so the range arithmetic happens in floats.
    const auto fraction_percent = static_cast<float>(fraction * 100.0);
    float percent = percent_start + (fraction_percent / 100.0F) * (percent_end - percent_start);
    if (!(percent >= 0.0F))
        percent = 0.0F;
    else if (percent > 100.0F)
        percent = 100.0F;

    model::JobProgress p;
    p.percent = percent;
    p.current_fps = finite_or_zero(block.fps);
    p.current_speed = finite_or_zero(block.speed);
    if (block.speed && block.out_time_us && *block.speed > 0.0F) {
        double remaining = duration_seconds - static_cast<double>(*block.out_time_us) / 1'000'000.0;
        if (!(remaining > 0))
            remaining = 0;
        p.eta_seconds = remaining == 0 ? 0U : saturating_u32(remaining / static_cast<double>(*block.speed));
    }
    p.frames_processed = block.frame.value_or(0);
    return p;
}

void publish_job_progress(const db::Pool& pool, const std::optional<QueueEventSender>& events,
    const std::optional<Uuid>& job_id, const model::JobProgress& progress)
{
    if (!job_id)
        return;
    // Best effort: a lost sample is replaced by the next, but the loss is told.
    if (auto stored = db::update_job_progress(pool, *job_id, progress); !stored)
        log::warn("reelmint_lib::queue::progress", "job {}: progress not stored: {}", job_id->to_string(),
            stored.error().message());
    if (events)
        events->send(event::JobProgress { *job_id, progress });
}

ProgressReporter::ProgressReporter(db::Pool pool, std::optional<QueueEventSender> events, double duration_seconds,
    float percent_start, float percent_end, std::optional<Uuid> job_id)
    : m_pool(std::move(pool))
    , m_last_emit(std::chrono::steady_clock::now() - kInitialLastEmitAge)
    , m_events(std::move(events))
    , m_duration_seconds(duration_seconds)
    , m_percent_start(percent_start)
    , m_percent_end(percent_end)
    , m_job_id(job_id)
{
    // Samples without a job go nowhere, so only a job's reporter needs a publisher.
    if (m_job_id)
        m_publisher = std::jthread([this](std::stop_token stop) { publish_loop(std::move(stop)); });
}

ProgressReporter::~ProgressReporter()
{
    if (m_publisher.joinable()) {
        m_publisher.request_stop();
        m_publisher.join();
    }
}

void ProgressReporter::report_progress(const ffmpeg::FfmpegProgress& block)
{
    {
        std::unique_lock lock(m_last_emit_mutex, std::try_to_lock);
        if (!lock.owns_lock())
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!progress_block_due(now, m_last_emit, block.is_end))
            return;
        m_last_emit = now;
    }
    auto sample = compute_job_progress(block, m_duration_seconds, m_percent_start, m_percent_end);
    if (!m_job_id)
        return;
    {
        std::lock_guard lock(m_pending_mutex);
        m_pending.push_back(sample);
    }
    m_pending_ready.notify_one();
}

void ProgressReporter::publish_loop(std::stop_token stop)
{
    std::unique_lock lock(m_pending_mutex);
    for (;;) {
        m_pending_ready.wait(lock, stop, [&] { return !m_pending.empty(); });
        if (m_pending.empty())
            return; // stopped with nothing left
        auto sample = m_pending.front();
        m_pending.pop_front();
        lock.unlock();
        publish_job_progress(m_pool, m_events, m_job_id, sample);
        lock.lock();
    }
}

ffmpeg::ProgressCallback make_progress_callback(db::Pool pool, std::optional<QueueEventSender> events,
    std::optional<Uuid> job_id, double duration_seconds, float percent_start, float percent_end)
{
    auto reporter = std::make_shared<ProgressReporter>(
        std::move(pool), std::move(events), duration_seconds, percent_start, percent_end, job_id);
    return [reporter](ffmpeg::FfmpegProgress block) { reporter->report_progress(block); };
}

} // namespace reelmint::queue
