/*
 * Converts videos, their probed metadata and trim ranges to and from JSON with camelCase keys.
 * Reading is table-driven: each field table gives a key, whether it must be present, and the
 * setter that parses it into a member, and json::read_record walks that table. Writing is
 * hand-coded in the same key order as the tables. Each writer also has a string form that fills a
 * fresh json::Writer and takes its text. A Video's source_identity is never written.
 */
#include "model/video.hpp"

#include "model/field_read.hpp"

#include <array>
#include <utility>

namespace reelmint::model {

namespace {

using detail::read_list_of;
using detail::read_nullable;
using detail::set_field;
using json::Presence;
using json::ReadContext;
using json::Value;

// The last five entries are Defaulted because write_video_metadata leaves them out when unknown.
// audioCodec and pixelFormat are Optional and are always written, as null when absent.
constexpr std::array<json::Field<VideoMetadata>, 15> kMetadataFields { {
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
    { "sampleAspect", Presence::Defaulted,
        &set_field<&VideoMetadata::sample_aspect, read_nullable<json::read_string>> },
    { "videoProfile", Presence::Defaulted,
        &set_field<&VideoMetadata::video_profile, read_nullable<json::read_string>> },
    { "audioSampleRate", Presence::Defaulted,
        &set_field<&VideoMetadata::audio_sample_rate, read_nullable<json::read_u32>> },
    { "audioCodecs", Presence::Defaulted,
        &set_field<&VideoMetadata::audio_codecs, read_nullable<read_list_of<json::read_string>>> },
    { "subtitleCodecs", Presence::Defaulted,
        &set_field<&VideoMetadata::subtitle_codecs, read_nullable<read_list_of<json::read_string>>> },
} };

constexpr std::array<json::Field<TrimRange>, 2> kTrimFields { {
    { "startSeconds", Presence::Required, &set_field<&TrimRange::start_seconds, json::read_f64> },
    { "endSeconds", Presence::Required, &set_field<&TrimRange::end_seconds, json::read_f64> },
} };

// Keeps the key and writes null when the value is absent, so the same keys appear either way.
void write_optional_string(json::Writer& w, const std::optional<std::string>& s)
{
    s ? w.string(*s) : w.null();
}

void write_strings(json::Writer& w, const std::vector<std::string>& list)
{
    w.begin_array();
    for (const std::string& s : list)
        w.string(s);
    w.end_array();
}

} // namespace

// source_identity is not written.
void write_video(json::Writer& w, const Video& v)
{
    w.begin_object();
    w.key("id").uuid(v.id);
    w.key("sourcePath").string(v.source_path);
    w.key("filename").string(v.filename);
    w.key("addedAt").timestamp(v.added_at);
    // That call writes the "metadata" key itself, so no key is written before it here.
    write_video_metadata_entry(w, v.metadata);
    w.key("trim");
    // A missing trim is written as null rather than left out.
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
    // Written only when known: a record probed before they were read keeps its form.
    if (m.sample_aspect)
        w.key("sampleAspect").string(*m.sample_aspect);
    if (m.video_profile)
        w.key("videoProfile").string(*m.video_profile);
    if (m.audio_sample_rate)
        w.key("audioSampleRate").u64(*m.audio_sample_rate);
    // An empty list is still written as [], which stays distinct from an absent list meaning
    // unknown.
    if (m.audio_codecs) {
        w.key("audioCodecs");
        write_strings(w, *m.audio_codecs);
    }
    if (m.subtitle_codecs) {
        w.key("subtitleCodecs");
        write_strings(w, *m.subtitle_codecs);
    }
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
    // Parses the text and reads the record in one step, giving the error as a string.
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

// Reads with a context that marks the value as a command argument. It reduces any error to its
// text for callers that need only a message.
std::expected<TrimRange, std::string> read_trim_range_arg(const json::Value& v)
{
    auto r = read_trim_range_value(v, json::ReadContext { json::Source::Argument });
    if (!r)
        return std::unexpected(r.error().text());
    return *r;
}

} // namespace reelmint::model
