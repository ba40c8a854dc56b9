#pragma once

#include "core/json.hpp"
#include "core/time.hpp"
#include "core/uuid.hpp"
#include "model/preset.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace reelmint::model {

// Order matters: a status before Completed means the job has not finished.
enum class JobStatus { Queued, GeneratingPreview, AwaitingApproval, Approved, Running, Completed, Failed, Cancelled };

[[nodiscard]] constexpr bool is_finished(JobStatus s) noexcept
{
    return s >= JobStatus::Completed;
}

struct JobProgress {
    float percent = 0;
    float current_fps = 0;
    float current_speed = 0;
    std::optional<std::uint32_t> eta_seconds;
    std::uint64_t frames_processed = 0;
    bool operator==(const JobProgress&) const = default;
};

struct PreviewState {
    double clip_start_seconds = 0;
    double clip_duration_seconds = 0;
    std::string preview_output_path;
    Timestamp generated_at;
    bool operator==(const PreviewState&) const = default;
};

struct Job {
    Uuid id;
    Uuid video_id;
    EncodingPreset preset_snapshot;
    std::string output_path;
    JobStatus status = JobStatus::Queued;
    Timestamp created_at;
    std::optional<Timestamp> started_at;
    std::optional<Timestamp> finished_at;
    JobProgress progress;
    std::optional<PreviewState> preview;
    std::optional<std::string> error;
    bool operator==(const Job&) const = default;
};

// "queued", "generating_preview", ...
[[nodiscard]] std::string_view job_status_text(JobStatus s);
// Exact, case-sensitive; anything else gives nothing.
[[nodiscard]] std::optional<JobStatus> parse_job_status(std::string_view text);

// A time as a JSON string, or null.
void write_optional_timestamp(json::Writer& w, const std::optional<Timestamp>& t);
void write_job(json::Writer& w, const Job& j);
// An array of jobs added one at a time, each written as write_job writes it.
class JobArrayWriter {
public:
    explicit JobArrayWriter(json::Writer& w);
    void add(const Job& j);
    void finish();

private:
    json::Writer& m_w;
    // The last snapshot written and its text: jobs made from one preset carry the same snapshot.
    std::optional<EncodingPreset> m_preset;
    std::string m_preset_text;
};
// The same jobs as a table: the members' names once ("columns"), one array of values per job in that order
// ("rows"), and each distinct snapshot once ("presets"), a row's "presetSnapshot" being the index of its own.
// A long history is mostly repeated names and snapshots; this form is a third of its bytes.
class JobTableWriter {
public:
    explicit JobTableWriter(json::Writer& w);
    void add(const Job& j);
    void finish();

private:
    struct Last {
        EncodingPreset preset;
        std::size_t index;
    };
    json::Writer& m_w;
    std::optional<Last> m_last;
    // Snapshot text → index, and the texts in index order (pointing into the map's keys, which stay put).
    std::unordered_map<std::string, std::size_t> m_indexes;
    std::vector<const std::string*> m_texts;
};
[[nodiscard]] std::string write_job(const Job& j);
// The "status" member.
void write_job_status_entry(json::Writer& w, json::Name key, JobStatus s);

void write_job_progress(json::Writer& w, const JobProgress& p);
[[nodiscard]] std::string write_job_progress(const JobProgress& p);
// The "progress" member.
void write_job_progress_entry(json::Writer& w, const JobProgress& p);
[[nodiscard]] std::expected<JobProgress, std::string> read_job_progress(std::string_view text);

void write_preview_state(json::Writer& w, const PreviewState& p);
[[nodiscard]] std::string write_preview_state(const PreviewState& p);
[[nodiscard]] std::expected<PreviewState, std::string> read_preview_state(std::string_view text);

} // namespace reelmint::model
