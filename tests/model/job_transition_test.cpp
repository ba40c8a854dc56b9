/*
 * Checks the job life-cycle rules from two sides. A parameterised suite runs may_move over a table
 * of named (mover, from, to) moves, each with the verdict it must give, so refused moves are
 * pinned down as firmly as permitted ones. A second test walks the statuses by index. It checks
 * that the source sets from movable_by for Cancel, Worker and Requeue, and kUnfinishedStatuses,
 * split the statuses exactly as is_finished does.
 */
#include "model/job_transition.hpp"

#include <gtest/gtest.h>

#include <string>

namespace reelmint::model {
namespace {

// One row of the table: who attempts the move, the status it starts from, the status it asks for,
// and whether may_move must permit it.
struct Case {
    // Becomes the generated test's name, so each entry must be unique and use only letters, digits
    // and underscores, as googletest requires of parameter names.
    const char* name;
    JobMover by;
    JobStatus from;
    JobStatus to;
    bool allowed;
};

// Several refused rows pair a permitted source with the wrong target: Cancel asking for Failed,
// Requeue asking for Running, Worker asking for Queued. They show that each mover's target is
// checked, not only its source. Worker may still fail a job that is only Queued, but it may not
// complete a Cancelled one, so a cancel recorded first is kept.
const Case kCases[] = {
    { "dispatch_starts_a_queued_job", JobMover::Dispatch, JobStatus::Queued, JobStatus::Running, true },
    { "dispatch_starts_an_approved_job", JobMover::Dispatch, JobStatus::Approved, JobStatus::Running, true },
    { "dispatch_leaves_a_job_awaiting_approval", JobMover::Dispatch, JobStatus::AwaitingApproval, JobStatus::Running,
        false },
    { "dispatch_leaves_a_preview_in_progress", JobMover::Dispatch, JobStatus::GeneratingPreview, JobStatus::Running,
        false },
    { "dispatch_never_starts_a_running_job_again", JobMover::Dispatch, JobStatus::Running, JobStatus::Running, false },
    { "dispatch_never_starts_a_cancelled_job", JobMover::Dispatch, JobStatus::Cancelled, JobStatus::Running, false },
    { "worker_completes_its_running_job", JobMover::Worker, JobStatus::Running, JobStatus::Completed, true },
    { "worker_fails_its_running_job", JobMover::Worker, JobStatus::Running, JobStatus::Failed, true },
    { "worker_stores_the_cancel_that_stopped_it", JobMover::Worker, JobStatus::Running, JobStatus::Cancelled, true },
    { "worker_fails_a_job_that_never_got_running", JobMover::Worker, JobStatus::Queued, JobStatus::Failed, true },
    { "worker_keeps_a_cancel_that_came_first", JobMover::Worker, JobStatus::Cancelled, JobStatus::Completed, false },
    { "worker_keeps_a_completed_job", JobMover::Worker, JobStatus::Completed, JobStatus::Failed, false },
    { "worker_never_sends_a_job_back_to_the_queue", JobMover::Worker, JobStatus::Running, JobStatus::Queued, false },
    { "cancel_stops_a_running_job", JobMover::Cancel, JobStatus::Running, JobStatus::Cancelled, true },
    { "cancel_drops_a_queued_job", JobMover::Cancel, JobStatus::Queued, JobStatus::Cancelled, true },
    { "cancel_drops_a_job_awaiting_approval", JobMover::Cancel, JobStatus::AwaitingApproval, JobStatus::Cancelled,
        true },
    { "cancel_refuses_a_completed_job", JobMover::Cancel, JobStatus::Completed, JobStatus::Cancelled, false },
    { "cancel_refuses_a_cancelled_job", JobMover::Cancel, JobStatus::Cancelled, JobStatus::Cancelled, false },
    { "cancel_only_cancels", JobMover::Cancel, JobStatus::Running, JobStatus::Failed, false },
    { "approve_takes_a_job_awaiting_approval", JobMover::Approve, JobStatus::AwaitingApproval, JobStatus::Approved,
        true },
    { "approve_takes_a_queued_job", JobMover::Approve, JobStatus::Queued, JobStatus::Approved, true },
    { "approve_leaves_a_preview_in_progress", JobMover::Approve, JobStatus::GeneratingPreview, JobStatus::Approved,
        false },
    { "approve_never_takes_back_a_running_job", JobMover::Approve, JobStatus::Running, JobStatus::Approved, false },
    { "approve_refuses_a_finished_job", JobMover::Approve, JobStatus::Failed, JobStatus::Approved, false },
    { "requeue_reruns_a_failed_job", JobMover::Requeue, JobStatus::Failed, JobStatus::Queued, true },
    { "requeue_reruns_a_cancelled_job", JobMover::Requeue, JobStatus::Cancelled, JobStatus::Queued, true },
    { "requeue_reruns_a_completed_job", JobMover::Requeue, JobStatus::Completed, JobStatus::Queued, true },
    { "requeue_refuses_a_waiting_job", JobMover::Requeue, JobStatus::Queued, JobStatus::Queued, false },
    { "requeue_refuses_a_running_job", JobMover::Requeue, JobStatus::Running, JobStatus::Queued, false },
    { "requeue_only_queues", JobMover::Requeue, JobStatus::Failed, JobStatus::Running, false },
    { "recovery_fails_an_interrupted_conversion", JobMover::Recovery, JobStatus::Running, JobStatus::Failed, true },
    { "recovery_fails_an_interrupted_preview", JobMover::Recovery, JobStatus::GeneratingPreview, JobStatus::Failed,
        true },
    { "recovery_leaves_a_queued_job_waiting", JobMover::Recovery, JobStatus::Queued, JobStatus::Failed, false },
    { "recovery_leaves_a_job_awaiting_approval", JobMover::Recovery, JobStatus::AwaitingApproval, JobStatus::Failed,
        false },
    { "recovery_leaves_a_finished_job", JobMover::Recovery, JobStatus::Completed, JobStatus::Failed, false },
};

// Empty fixture; each row reaches the test through GetParam.
class JobTransitions : public ::testing::TestWithParam<Case> { };

TEST_P(JobTransitions, AllowOnlyTheMovesOfTheLifeCycle)
{
    const Case& c = GetParam();
    // One expectation per row, so a wrong verdict is reported under the row's own name.
    EXPECT_EQ(may_move(c.by, c.from, c.to), c.allowed);
}

// ValuesIn makes one test per row of kCases, and the lambda turns the row's name into the test's
// suffix, giving names such as
// Moves/JobTransitions.AllowOnlyTheMovesOfTheLifeCycle/cancel_only_cancels.
INSTANTIATE_TEST_SUITE_P(Moves, JobTransitions, ::testing::ValuesIn(kCases),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The commands refuse a cancel of a finished job and a requeue of an unfinished one by is_finished before they
// write; the writes' own conditions come from the table, so the two must name the same statuses.
TEST(JobTransitionTable, CancelAndRequeueSplitTheStatusesAsIsFinishedDoes)
{
    // The loop relies on the statuses being numbered 0 to kJobStatusCount - 1 so the cast below
    // reaches each one. The trace prints the status text, so a failure names the status it
    // happened on.
    for (std::size_t i = 0; i < kJobStatusCount; ++i) {
        const auto s = static_cast<JobStatus>(i);
        SCOPED_TRACE(std::string(job_status_text(s)));
        // Cancel and Worker may start only from unfinished statuses and Requeue only from finished
        // ones, so for each status exactly one side holds.
        EXPECT_EQ(movable_by(JobMover::Cancel).contains(s), !is_finished(s));
        EXPECT_EQ(movable_by(JobMover::Worker).contains(s), !is_finished(s));
        EXPECT_EQ(movable_by(JobMover::Requeue).contains(s), is_finished(s));
        EXPECT_EQ(kUnfinishedStatuses.contains(s), !is_finished(s));
    }
}

} // namespace
} // namespace reelmint::model
