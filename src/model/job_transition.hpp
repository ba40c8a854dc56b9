#pragma once

// Which status a job may move to from which, and who moves it. The repository's conditional writes, the dispatch
// loop's runnable check and restart recovery all take their status lists from this one table, so a new status or
// a new move is written down here once.

#include "model/job.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace reelmint::model {

inline constexpr std::size_t kJobStatusCount = static_cast<std::size_t>(JobStatus::Cancelled) + 1;

// A set of job statuses.
class JobStatusSet {
public:
    constexpr JobStatusSet() noexcept = default;
    constexpr JobStatusSet(std::initializer_list<JobStatus> statuses) noexcept
    {
        for (const JobStatus s : statuses)
            *this = with(s);
    }

    [[nodiscard]] constexpr bool contains(JobStatus s) const noexcept { return (m_bits & bit(s)) != 0; }
    [[nodiscard]] constexpr JobStatusSet with(JobStatus s) const noexcept
    {
        JobStatusSet out = *this;
        out.m_bits = static_cast<std::uint16_t>(m_bits | bit(s));
        return out;
    }
    [[nodiscard]] constexpr std::size_t size() const noexcept
    {
        std::size_t n = 0;
        for (std::size_t i = 0; i < kJobStatusCount; ++i)
            n += (m_bits >> i) & 1U;
        return n;
    }
    // Every other status.
    [[nodiscard]] constexpr JobStatusSet complement() const noexcept
    {
        JobStatusSet out;
        out.m_bits = static_cast<std::uint16_t>(~m_bits & ((1U << kJobStatusCount) - 1));
        return out;
    }
    // Calls `f` with each status in the set, in the enum's order.
    template <typename F> constexpr void for_each(F f) const
    {
        for (std::size_t i = 0; i < kJobStatusCount; ++i)
            if (contains(static_cast<JobStatus>(i)))
                f(static_cast<JobStatus>(i));
    }

    constexpr bool operator==(const JobStatusSet&) const noexcept = default;

private:
    static constexpr std::uint16_t bit(JobStatus s) noexcept
    {
        return static_cast<std::uint16_t>(1U << static_cast<unsigned>(s));
    }
    std::uint16_t m_bits = 0;
};

// Every status that is_finished calls unfinished: the jobs the queue still has to deal with.
inline constexpr JobStatusSet kUnfinishedStatuses = [] {
    JobStatusSet out;
    for (std::size_t i = 0; i < kJobStatusCount; ++i)
        if (!is_finished(static_cast<JobStatus>(i)))
            out = out.with(static_cast<JobStatus>(i));
    return out;
}();

// Who moves a job.
enum class JobMover {
    Dispatch, // the dispatch loop picks a waiting job and its worker marks it running
    Worker, // the worker's final write: the conversion completed, failed (the program's end fails it too) or was
            // cancelled
    Cancel, // the user's cancel
    Approve, // the user approves a preview
    Requeue, // the user runs a finished job again
    Recovery, // start-up repair of jobs an earlier run left in progress
};

struct JobTransition {
    JobMover by;
    JobStatusSet from;
    JobStatusSet to;
};

inline constexpr std::array<JobTransition, 6> kJobTransitions { {
    { JobMover::Dispatch, { JobStatus::Queued, JobStatus::Approved }, { JobStatus::Running } },
    { JobMover::Worker, kUnfinishedStatuses, { JobStatus::Completed, JobStatus::Failed, JobStatus::Cancelled } },
    { JobMover::Cancel, kUnfinishedStatuses, { JobStatus::Cancelled } },
    { JobMover::Approve, { JobStatus::Queued, JobStatus::AwaitingApproval }, { JobStatus::Approved } },
    { JobMover::Requeue, { JobStatus::Completed, JobStatus::Failed, JobStatus::Cancelled }, { JobStatus::Queued } },
    // A preview's or a conversion's ffmpeg that the stop took with it; a job that was only waiting still waits.
    { JobMover::Recovery, { JobStatus::Running, JobStatus::GeneratingPreview }, { JobStatus::Failed } },
} };

[[nodiscard]] constexpr const JobTransition& job_transition(JobMover by) noexcept
{
    return kJobTransitions[static_cast<std::size_t>(by)]; // one row per mover, in order (checked below)
}

// The statuses `by` may move a job from.
[[nodiscard]] constexpr JobStatusSet movable_by(JobMover by) noexcept
{
    return job_transition(by).from;
}

[[nodiscard]] constexpr bool may_move(JobMover by, JobStatus from, JobStatus to) noexcept
{
    const JobTransition& t = job_transition(by);
    return t.from.contains(from) && t.to.contains(to);
}

namespace detail {
consteval bool every_mover_has_one_row()
{
    for (std::size_t i = 0; i < kJobTransitions.size(); ++i)
        if (static_cast<std::size_t>(kJobTransitions[i].by) != i)
            return false;
    return true;
}
} // namespace detail
static_assert(detail::every_mover_has_one_row(), "kJobTransitions holds one row per JobMover, in the enum's order");

} // namespace reelmint::model
