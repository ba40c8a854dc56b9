#include "model/video.hpp"

#include "model/field_read.hpp"

#include <array>
#include <utility>

namespace reelmint::model {

namespace {

using detail::read_nullable;
using detail::set_field;
using json::Presence;
using json::ReadContext;
using json::Value;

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

constexpr std::array<json::Field<VideoMetadata>, 10> kMetadataFields { {
    { "durationSeconds", Presence::Required, &set_field<&VideoMetadata::duration_seconds, json::read_f64> },
    { "width", Presence::Required, &set_field<&VideoMetadata::width, json::read_u32> },
    { "height", Presence::Required, &set_field<&VideoMetadata::height, json::read_u32> },
    { "framerate", Presence::Required, &set_field<&VideoMetadata::framerate, json::read_f64> },
    { "videoCodec", Presence::Required, &set_field<&VideoMetadata::video_codec, json::read_string> },
    { "audioCodec", Presence::Optional, &set_field<&VideoMetadata::audio_codec, read_nullable<json::read_string>> },
    { "bitrateKbps", Presence::Required, &set_field<&VideoMetadata::bitrate_kbps, json::read_u32> },
    { "sizeBytes", Presence::Required, &set_field<&VideoMetadata::size_bytes, json::read_u64> },
    { "hasAudio", Presence::Required, &set_field<&VideoMetadata::has_audio, json::read_bool> },
    { "pixelFormat", Presence::Optional, &set_field<&VideoMetadata::pixel_format, read_nullable<json::read_string>> },
} };

constexpr std::array<json::Field<TrimRange>, 2> kTrimFields { {
    { "startSeconds", Presence::Required, &set_field<&TrimRange::start_seconds, json::read_f64> },
    { "endSeconds", Presence::Required, &set_field<&TrimRange::end_seconds, json::read_f64> },
} };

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

void write_optional_string(json::Writer& w, const std::optional<std::string>& s)
{
    s ? w.string(*s) : w.null();
}

// A UUID's text as a string value, formed without allocating.
void write_uuid(json::Writer& w, const Uuid& id)
{
    w.uuid(id);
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
    for (std::size_t i = 0; i < kJobStatusNames.size(); ++i) {
        if (kJobStatusNames[i] == text)
            return static_cast<JobStatus>(i);
    }
    return std::nullopt;
}

void write_video(json::Writer& w, const Video& v)
{
    w.begin_object();
    write_uuid(w.key("id"), v.id);
    w.key("sourcePath").string(v.source_path);
    w.key("filename").string(v.filename);
    w.key("addedAt").timestamp(v.added_at);
    write_video_metadata_entry(w, v.metadata);
    w.key("trim");
    if (v.trim)
        write_trim_range(w, *v.trim);
    else
        w.null();
    w.key("thumbnailPath");
    write_optional_string(w, v.thumbnail_path);
    w.key("skipPreview").boolean(v.skip_preview);
    w.end_object();
}

std::string write_video(const Video& v)
{
    json::Writer w;
    write_video(w, v);
    return w.take();
}

void write_video_metadata(json::Writer& w, const VideoMetadata& m)
{
    w.begin_object();
    w.key("durationSeconds").f64(m.duration_seconds);
    w.key("width").u64(m.width);
    w.key("height").u64(m.height);
    w.key("framerate").f64(m.framerate);
    w.key("videoCodec").string(m.video_codec);
    w.key("audioCodec");
    write_optional_string(w, m.audio_codec);
    w.key("bitrateKbps").u64(m.bitrate_kbps);
    w.key("sizeBytes").u64(m.size_bytes);
    w.key("hasAudio").boolean(m.has_audio);
    w.key("pixelFormat");
    write_optional_string(w, m.pixel_format);
    w.end_object();
}

std::string write_video_metadata(const VideoMetadata& m)
{
    json::Writer w;
    write_video_metadata(w, m);
    return w.take();
}

void write_video_metadata_entry(json::Writer& w, const std::optional<VideoMetadata>& m)
{
    w.key("metadata");
    if (m)
        write_video_metadata(w, *m);
    else
        w.null();
}

json::ReadResult<VideoMetadata> read_video_metadata_value(const json::Value& v, const json::ReadContext& ctx)
{
    return json::read_record<VideoMetadata>(v, "struct VideoMetadata", kMetadataFields, ctx);
}

std::expected<VideoMetadata, std::string> read_video_metadata(std::string_view text)
{
    return json::read_text(text, read_video_metadata_value);
}

void write_trim_range(json::Writer& w, const TrimRange& t)
{
    w.begin_object();
    w.key("startSeconds").f64(t.start_seconds);
    w.key("endSeconds").f64(t.end_seconds);
    w.end_object();
}

std::string write_trim_range(const TrimRange& t)
{
    json::Writer w;
    write_trim_range(w, t);
    return w.take();
}

json::ReadResult<TrimRange> read_trim_range_value(const json::Value& v, const json::ReadContext& ctx)
{
    return json::read_record<TrimRange>(v, "struct TrimRange", kTrimFields, ctx);
}

std::expected<TrimRange, std::string> read_trim_range(std::string_view text)
{
    return json::read_text(text, read_trim_range_value);
}

std::expected<TrimRange, std::string> read_trim_range_arg(const json::Value& v)
{
    auto r = read_trim_range_value(v, json::ReadContext { json::Source::Argument });
    if (!r)
        return std::unexpected(r.error().text());
    return *r;
}

namespace {

// The members of a job in order; `write_preset` writes the value of "presetSnapshot".
template <typename WritePreset> void write_job_members(json::Writer& w, const Job& j, WritePreset write_preset)
{
    w.begin_object();
    write_uuid(w.key("id"), j.id);
    write_uuid(w.key("videoId"), j.video_id);
    w.key("presetSnapshot");
    write_preset();
    w.key("outputPath").string(j.output_path);
    write_job_status_entry(w, "status", j.status);
    w.key("createdAt").timestamp(j.created_at);
    w.key("startedAt");
    write_optional_timestamp(w, j.started_at);
    w.key("finishedAt");
    write_optional_timestamp(w, j.finished_at);
    write_job_progress_entry(w, j.progress);
    w.key("preview");
    if (j.preview)
        write_preview_state(w, *j.preview);
    else
        w.null();
    w.key("error");
    write_optional_string(w, j.error);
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
    m_w.begin_array();
}

void JobArrayWriter::add(const Job& j)
{
    // With a long history most of a list's bytes are snapshots: each text is written once and copied while the
    // following jobs carry a snapshot that writes the same.
    write_job_members(m_w, j, [&] {
        if (!m_preset || !writes_same_json(*m_preset, j.preset_snapshot)) {
            m_preset_text = write_encoding_preset(j.preset_snapshot);
            m_preset = j.preset_snapshot;
        }
        m_w.raw(m_preset_text);
    });
}

void JobArrayWriter::finish()
{
    m_w.end_array();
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
