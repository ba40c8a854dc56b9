/*
 * Turns jobs, their progress and their preview state into JSON, and reads progress and preview
 * back through field tables. One member table, kJobMembers, fixes the order and writer of every
 * job member except the preset snapshot, and drives three outputs: a single job object, an array
 * of jobs that reuses the text of a repeated snapshot, and a table with the names once and each
 * distinct snapshot once, referred to by index. The array and table writers open their container
 * in the constructor, take jobs through add and must be closed by finish on the same json::Writer.
 */
#include "model/job.hpp"

#include "model/field_read.hpp"

#include <array>

namespace reelmint::model {

namespace {

using detail::read_nullable;
using detail::set_field;
using json::Presence;
using json::ReadContext;
using json::Value;

// Indexed by the JobStatus value, so its order must follow the enum: job_status_text reads it by
// index and parse_job_status turns a found index back into the status.
constexpr std::array<std::string_view, 8> kJobStatusNames {
    "queued",
    "generating_preview",
    "awaiting_approval",
    "approved",
    "running",
    "completed",
    "failed",
    "cancelled",
};

// Every key but etaSeconds must be present; etaSeconds may be missing or null, both leaving
// eta_seconds empty.
constexpr std::array<json::Field<JobProgress>, 5> kProgressFields { {
    { "percent", Presence::Required, &set_field<&JobProgress::percent, json::read_f32> },
    { "currentFps", Presence::Required, &set_field<&JobProgress::current_fps, json::read_f32> },
    { "currentSpeed", Presence::Required, &set_field<&JobProgress::current_speed, json::read_f32> },
    { "etaSeconds", Presence::Optional, &set_field<&JobProgress::eta_seconds, read_nullable<json::read_u32>> },
    { "framesProcessed", Presence::Required, &set_field<&JobProgress::frames_processed, json::read_u64> },
} };

constexpr std::array<json::Field<PreviewState>, 4> kPreviewFields { {
    { "clipStartSeconds", Presence::Required, &set_field<&PreviewState::clip_start_seconds, json::read_f64> },
    { "clipDurationSeconds", Presence::Required, &set_field<&PreviewState::clip_duration_seconds, json::read_f64> },
    { "previewOutputPath", Presence::Required, &set_field<&PreviewState::preview_output_path, json::read_string> },
    { "generatedAt", Presence::Required, &set_field<&PreviewState::generated_at, json::read_timestamp> },
} };

json::ReadResult<JobProgress> read_job_progress_value(const Value& v, const ReadContext& ctx)
{
    return json::read_record<JobProgress>(v, "struct JobProgress", kProgressFields, ctx);
}

json::ReadResult<PreviewState> read_preview_state_value(const Value& v, const ReadContext& ctx)
{
    return json::read_record<PreviewState>(v, "struct PreviewState", kPreviewFields, ctx);
}

} // namespace

void write_optional_timestamp(json::Writer& w, const std::optional<Timestamp>& t)
{
    t ? w.timestamp(*t) : w.null();
}

std::string_view job_status_text(JobStatus s)
{
    return kJobStatusNames[static_cast<std::size_t>(s)];
}

std::optional<JobStatus> parse_job_status(std::string_view text)
{
    // A linear search over the names with an exact match, so "Queued" gives nothing.
    for (std::size_t i = 0; i < kJobStatusNames.size(); ++i) {
        if (kJobStatusNames[i] == text)
            return static_cast<JobStatus>(i);
    }
    return std::nullopt;
}

namespace {

// The members of a job in the order they are written, each with the writer of its value. The snapshot has none:
// the caller writes it, whole or as the index of a snapshot written once.
struct JobMember {
    json::Name name;
    // Null only for "presetSnapshot", whose value the code walking this table supplies.
    void (*write)(json::Writer&, const Job&);
};

// This order is the key order of a job object, the order of the table's column names and the order
// of every row's values, so columns and rows line up.
constexpr std::array<JobMember, 11> kJobMembers { {
    { "id", [](json::Writer& w, const Job& j) { w.uuid(j.id); } },
    { "videoId", [](json::Writer& w, const Job& j) { w.uuid(j.video_id); } },
    { "presetSnapshot", nullptr },
    { "outputPath", [](json::Writer& w, const Job& j) { w.string(j.output_path); } },
    { "status", [](json::Writer& w, const Job& j) { w.string(job_status_text(j.status)); } },
    { "createdAt", [](json::Writer& w, const Job& j) { w.timestamp(j.created_at); } },
    { "startedAt", [](json::Writer& w, const Job& j) { write_optional_timestamp(w, j.started_at); } },
    { "finishedAt", [](json::Writer& w, const Job& j) { write_optional_timestamp(w, j.finished_at); } },
    { "progress", [](json::Writer& w, const Job& j) { write_job_progress(w, j.progress); } },
    { "preview",
        [](json::Writer& w, const Job& j) {
            if (j.preview)
                write_preview_state(w, *j.preview);
            else
                w.null();
        } },
    { "error", [](json::Writer& w, const Job& j) { j.error ? w.string(*j.error) : w.null(); } },
} };

// A job as an object; `write_preset` writes the value of "presetSnapshot".
template <typename WritePreset> void write_job_members(json::Writer& w, const Job& j, WritePreset write_preset)
{
    w.begin_object();
    for (const JobMember& member : kJobMembers) {
        w.key(member.name);
        // A null writer marks the snapshot slot, which the caller fills in full or from cached
        // text.
        if (member.write != nullptr)
            member.write(w, j);
        else
            write_preset();
    }
    w.end_object();
}

} // namespace

void write_job(json::Writer& w, const Job& j)
{
    write_job_members(w, j, [&] { write_encoding_preset(w, j.preset_snapshot); });
}

JobArrayWriter::JobArrayWriter(json::Writer& w)
    : m_w(w)
{
    // Opens the array that finish closes; add may be called any number of times in between.
    m_w.begin_array();
}

void JobArrayWriter::add(const Job& j)
{
    // With a long history most of a list's bytes are snapshots: each text is written once and copied while the
    // following jobs carry a snapshot that writes the same.
    write_job_members(m_w, j, [&] {
        // Only the last snapshot is cached: presets A, A, B, A render A, reuse it, render B, then
        // render A again.
        if (!m_preset || !writes_same_json(*m_preset, j.preset_snapshot)) {
            m_preset_text = write_encoding_preset(j.preset_snapshot);
            m_preset = j.preset_snapshot;
        }
        // The cached text goes in unchanged, so it must be a whole JSON value as
        // write_encoding_preset produced it.
        m_w.raw(m_preset_text);
    });
}

void JobArrayWriter::finish()
{
    m_w.end_array();
}

JobTableWriter::JobTableWriter(json::Writer& w)
    : m_w(w)
{
    // The column names are written before any row, so the table has them even when no job is
    // added.
    m_w.begin_object().key("columns").begin_array();
    for (const JobMember& member : kJobMembers) {
        const std::string_view quoted = member.name.quoted(); // "name":
        // Drops the trailing colon of the quoted key, leaving the quoted name as an array element.
        m_w.raw(quoted.substr(0, quoted.size() - 1));
    }
    // Leaves the writer inside the rows array for add; finish closes it.
    m_w.end_array().key("rows").begin_array();
}

void JobTableWriter::add(const Job& j)
{
    // Jobs come in runs of one snapshot (a batch is made from one preset), so the last one is tried first; the
    // others are found by their text.
    if (!m_last || !writes_same_json(m_last->preset, j.preset_snapshot)) {
        // Keyed by the snapshot's text, so snapshots that write the same JSON share one index, and
        // a new text takes the next index, m_texts.size(). For presets A, A, B, A: A gets 0, the
        // second A matches m_last, B gets 1, and the last A is rendered again but found at 0.
        auto [found, added] = m_indexes.try_emplace(write_encoding_preset(j.preset_snapshot), m_texts.size());
        // Only a new key is stored; the pointer stays valid because unordered_map does not move
        // its elements when it rehashes.
        if (added)
            m_texts.push_back(&found->first);
        m_last = Last { j.preset_snapshot, found->second };
    }
    m_w.begin_array();
    for (const JobMember& member : kJobMembers) {
        if (member.write != nullptr)
            member.write(m_w, j);
        else
            m_w.u64(m_last->index);
    }
    m_w.end_array();
}

void JobTableWriter::finish()
{
    // The snapshot texts go out in index order, so a row's index is the position of its snapshot
    // in "presets".
    m_w.end_array().key("presets").begin_array();
    for (const std::string* text : m_texts)
        m_w.raw(*text);
    m_w.end_array().end_object();
}

std::string write_job(const Job& j)
{
    json::Writer w;
    write_job(w, j);
    return w.take();
}

void write_job_status_entry(json::Writer& w, json::Name key, JobStatus s)
{
    w.key(key).string(job_status_text(s));
}

void write_job_progress(json::Writer& w, const JobProgress& p)
{
    w.begin_object();
    w.key("percent").f32(p.percent);
    w.key("currentFps").f32(p.current_fps);
    w.key("currentSpeed").f32(p.current_speed);
    w.key("etaSeconds");
    p.eta_seconds ? w.u64(*p.eta_seconds) : w.null();
    w.key("framesProcessed").u64(p.frames_processed);
    w.end_object();
}

std::string write_job_progress(const JobProgress& p)
{
    json::Writer w;
    write_job_progress(w, p);
    return w.take();
}

void write_job_progress_entry(json::Writer& w, const JobProgress& p)
{
    w.key("progress");
    write_job_progress(w, p);
}

std::expected<JobProgress, std::string> read_job_progress(std::string_view text)
{
    // The whole text must be one progress object as read_job_progress_value reads it; a failure
    // comes back as the error string.
    return json::read_text(text, read_job_progress_value);
}

void write_preview_state(json::Writer& w, const PreviewState& p)
{
    w.begin_object();
    w.key("clipStartSeconds").f64(p.clip_start_seconds);
    w.key("clipDurationSeconds").f64(p.clip_duration_seconds);
    w.key("previewOutputPath").string(p.preview_output_path);
    w.key("generatedAt").timestamp(p.generated_at);
    w.end_object();
}

std::string write_preview_state(const PreviewState& p)
{
    json::Writer w;
    write_preview_state(w, p);
    return w.take();
}

std::expected<PreviewState, std::string> read_preview_state(std::string_view text)
{
    return json::read_text(text, read_preview_state_value);
}

} // namespace reelmint::model
