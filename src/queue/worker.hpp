#pragma once

#include "core/child_process.hpp"
#include "core/error.hpp"
#include "model/video.hpp"
#include "queue/manager.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace reelmint::queue {

// The prefix of the temporary folder in which a two-pass job keeps its pass log.
inline constexpr std::string_view kTwoPassFolderPrefix = "rmt-pass-";
inline constexpr std::string_view kPassLogName = "ffmpeg2pass";

// A worker's whole life: convert, then finish. Holds its permit until the end of finish_job.
void run_job(std::shared_ptr<QueueManager> manager, model::Job job, Permit permit, std::shared_ptr<RunningJob> running);

// Converts the job; the output path on success. A cancel seen through `running` gives Cancelled.
[[nodiscard]] Result<std::string> convert_job(QueueManager& manager, const model::Job& job, RunningJob& running);

// Writes the final status, sends the final events, frees the job's map entry, wakes the loop, then releases
// the permit. Cannot fail. A completed job's `notice` (how the conversion differed from its preset) goes with its
// completion event.
void finish_job(QueueManager& manager, const model::Job& job, const Result<std::string>& outcome, Permit permit,
    std::optional<std::string> notice = std::nullopt);

// A two-pass job's folder and the shared lock that marks it in use while the job runs.
struct TwoPassFolder {
    std::filesystem::path path;
    UniqueFd lock;
};

// A new, empty folder "rmt-pass-XXXXXX" in `parent` (6 random letters and digits; a name already taken is
// never reused), locked for as long as the returned lock is held.
[[nodiscard]] Result<TwoPassFolder> create_two_pass_folder(const std::filesystem::path& parent);

// Start-up clean-up: removes the "rmt-pass-" folders in `parent` that belong to this user and that no running job
// holds (left by a program that was killed). Returns what was removed.
std::vector<std::filesystem::path> remove_stale_two_pass_folders(const std::filesystem::path& parent);

} // namespace reelmint::queue
