#pragma once

#include "core/error.hpp"
#include "model/job.hpp"
#include "queue/manager.hpp"

#include <memory>
#include <optional>
#include <string>

namespace reelmint::queue {

// A worker's whole life: convert, then finish. Holds its permit until the end of finish_job.
void run_job(std::shared_ptr<QueueManager> manager, model::Job job, Permit permit, std::shared_ptr<RunningJob> running);

// Converts the job; the output path on success. A cancel seen through `running` gives Cancelled.
[[nodiscard]] Result<std::string> convert_job(QueueManager& manager, const model::Job& job, RunningJob& running);

// Writes the final status, sends the final events, frees the job's map entry, wakes the loop, then releases
// the permit. Cannot fail. A completed job's `notice` (how the conversion differed from its preset) goes with its
// completion event.
void finish_job(QueueManager& manager, const model::Job& job, const Result<std::string>& outcome, Permit permit,
    std::optional<std::string> notice = std::nullopt);

} // namespace reelmint::queue
