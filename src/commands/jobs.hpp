#pragma once

#include "commands/app_state.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/time.hpp"
#include "core/uuid.hpp"
#include "model/job.hpp"
#include "model/preset.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace reelmint::commands {

// A new queued job for the video, writing to a path no file and no unfinished job has yet.
[[nodiscard]] Result<model::Job> create_job(
    const AppState& state, const Uuid& video_id, model::EncodingPreset preset, std::string output_path);
// The path create_job would give a job asked to write to `output_path` now, so the page can show it before it
// creates the job.
[[nodiscard]] Result<std::string> resolve_output_path(const AppState& state, std::string_view output_path);
// Every job, newest first, written to `out` as a JSON array while the rows are read: a long history is never held
// as records and text at once. With `table` true the same jobs come as one table (model::JobTableWriter), for a
// caller that takes a long history at once and would otherwise move and parse every snapshot and name anew.
[[nodiscard]] Result<void> list_jobs(json::Writer& out, const AppState& state, std::optional<bool> table);
// When the previous run started (after its restart recovery), none when no run before this one is known: the jobs
// interrupted after it are the ones the last shutdown stopped.
[[nodiscard]] Result<std::optional<Timestamp>> get_previous_run_start(const AppState& state);
[[nodiscard]] Result<model::Job> get_job(const AppState& state, const Uuid& id);
// Stops an unfinished job (killing its ffmpeg when one runs) and marks it cancelled.
[[nodiscard]] Result<void> cancel_job(const AppState& state, const Uuid& id);
// Puts a finished job back in the queue and wakes the dispatch loop; returns the job as stored.
[[nodiscard]] Result<model::Job> requeue_job(const AppState& state, const Uuid& id);
// Removes a job's row. An unfinished job is stopped first (see stop_jobs); a finished job's output file stays.
[[nodiscard]] Result<void> delete_job(const AppState& state, const Uuid& id);
// Stops the unfinished ones among `jobs` as cancel_job does, then waits until each one's worker has ended, its
// ffmpeg reaped and its partial output removed: after this, nothing of those jobs runs or writes any more, and
// their rows can go. Fails when a worker does not end in time.
[[nodiscard]] Result<void> stop_jobs(const AppState& state, const std::vector<model::Job>& jobs);
// Lets a queued or waiting job run and wakes the dispatch loop.
[[nodiscard]] Result<void> approve_preview(const AppState& state, const Uuid& job_id);

} // namespace reelmint::commands
