#include "ffmpeg/probe.hpp"

#include "core/child_process.hpp"
#include "core/json.hpp"
#include "core/json_read.hpp"
#include "core/utf8.hpp"
#include "ffmpeg/locator.hpp"
#include "ffmpeg/path_arg.hpp"
#include "ffmpeg/text.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace reelmint::ffmpeg {

namespace fs = std::filesystem;

namespace {

using json::Field;
using json::Presence;
using json::ReadContext;
using json::ReadResult;
using json::Value;

struct Stream {
    std::string codec_type;
    std::optional<std::string> codec_name;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::string> pix_fmt;
    std::optional<std::string> r_frame_rate;
    std::optional<std::string> avg_frame_rate;
    bool attached_picture = false; // a cover image, not moving video
    std::optional<double> rotation; // degrees, from the display matrix
    std::optional<std::string> sample_aspect_ratio; // "64:45"; "0:1" or "N/A" when unset
    std::optional<std::string> profile;
    std::optional<std::string> sample_rate;
};

struct Format {
    std::optional<std::string> duration;
    std::optional<std::string> bit_rate;
    std::optional<std::string> size;
};

struct FfprobeOutput {
    std::vector<Stream> streams;
    Format format;
};

template <auto Member, typename T> ReadResult<void> read_required_string(const Value& v, const ReadContext& ctx, T& out)
{
    auto r = json::read_string(v, ctx);
    if (!r)
        return json::ReadFailure(std::move(r.error()));
    out.*Member = std::move(*r);
    return {};
}

template <auto Member, typename T> ReadResult<void> read_optional_string(const Value& v, const ReadContext& ctx, T& out)
{
    auto r = json::read_optional(v, ctx, json::read_string);
    if (!r)
        return json::ReadFailure(std::move(r.error()));
    out.*Member = std::move(*r);
    return {};
}

template <auto Member, typename T> ReadResult<void> read_optional_u32(const Value& v, const ReadContext& ctx, T& out)
{
    auto r = json::read_optional(v, ctx, json::read_u32);
    if (!r)
        return json::ReadFailure(std::move(r.error()));
    out.*Member = *r;
    return {};
}

// The extras below only refine what a stream is; a shape ffprobe never writes there leaves them unset rather
// than failing the probe of an otherwise readable file.
std::optional<double> number_in(const Value* v)
{
    if (v == nullptr)
        return std::nullopt;
    if (auto n = json::read_f64(*v, ReadContext {}))
        return *n;
    if (const std::string* text = v->as_string())
        return parse_f64(*text);
    return std::nullopt;
}

ReadResult<void> read_disposition(const Value& v, const ReadContext&, Stream& out)
{
    if (v.as_object() != nullptr)
        out.attached_picture = number_in(v.find("attached_pic")).value_or(0) == 1;
    return {};
}

ReadResult<void> read_side_data(const Value& v, const ReadContext&, Stream& out)
{
    if (const json::Array* items = v.as_array()) {
        for (const Value& item : *items) {
            if (auto rotation = number_in(item.find("rotation"))) {
                out.rotation = rotation;
                break;
            }
        }
    }
    return {};
}

// Text the stream may carry; a value of another shape is left unset.
template <auto Member> ReadResult<void> read_loose_text(const Value& v, const ReadContext&, Stream& out)
{
    if (const std::string* text = v.as_string())
        out.*Member = *text;
    return {};
}

// Older files and tools carry the rotation as a "rotate" tag instead; the display matrix wins when both exist.
ReadResult<void> read_tags(const Value& v, const ReadContext&, Stream& out)
{
    if (!out.rotation) {
        if (auto rotate = number_in(v.find("rotate")))
            out.rotation = rotate;
    }
    return {};
}

constexpr std::array<Field<Stream>, 13> kStreamFields { {
    { "codec_type", Presence::Required, read_required_string<&Stream::codec_type, Stream> },
    { "codec_name", Presence::Optional, read_optional_string<&Stream::codec_name, Stream> },
    { "width", Presence::Optional, read_optional_u32<&Stream::width, Stream> },
    { "height", Presence::Optional, read_optional_u32<&Stream::height, Stream> },
    { "pix_fmt", Presence::Optional, read_optional_string<&Stream::pix_fmt, Stream> },
    { "r_frame_rate", Presence::Optional, read_optional_string<&Stream::r_frame_rate, Stream> },
    { "avg_frame_rate", Presence::Optional, read_optional_string<&Stream::avg_frame_rate, Stream> },
    { "disposition", Presence::Optional, read_disposition },
    { "side_data_list", Presence::Optional, read_side_data },
    { "tags", Presence::Optional, read_tags },
    { "sample_aspect_ratio", Presence::Optional, read_loose_text<&Stream::sample_aspect_ratio> },
    { "profile", Presence::Optional, read_loose_text<&Stream::profile> },
    { "sample_rate", Presence::Optional, read_loose_text<&Stream::sample_rate> },
} };

constexpr std::array<Field<Format>, 3> kFormatFields { {
    { "duration", Presence::Optional, read_optional_string<&Format::duration, Format> },
    { "bit_rate", Presence::Optional, read_optional_string<&Format::bit_rate, Format> },
    { "size", Presence::Optional, read_optional_string<&Format::size, Format> },
} };

ReadResult<Stream> read_stream(const Value& v, const ReadContext& ctx)
{
    return json::read_record<Stream>(v, "struct Stream", kStreamFields, ctx);
}

ReadResult<void> read_streams(const Value& v, const ReadContext& ctx, FfprobeOutput& out)
{
    auto r = json::read_list(v, ctx, read_stream);
    if (!r)
        return json::ReadFailure(std::move(r.error()));
    out.streams = std::move(*r);
    return {};
}

ReadResult<void> read_format(const Value& v, const ReadContext& ctx, FfprobeOutput& out)
{
    auto r = json::read_record<Format>(v, "struct Format", kFormatFields, ctx);
    if (!r)
        return json::ReadFailure(std::move(r.error()));
    out.format = std::move(*r);
    return {};
}

constexpr std::array<Field<FfprobeOutput>, 2> kOutputFields { {
    { "streams", Presence::Required, read_streams },
    { "format", Presence::Required, read_format },
} };

ReadResult<FfprobeOutput> read_output(const Value& v, const ReadContext& ctx)
{
    return json::read_record<FfprobeOutput>(v, "struct FfprobeOutput", kOutputFields, ctx);
}

const Stream* first_stream_of(const std::vector<Stream>& streams, std::string_view type)
{
    for (const Stream& s : streams) {
        if (s.codec_type == type)
            return &s;
    }
    return nullptr;
}

// The first video stream that moves: a cover picture (an MP3's album art) is not video, and taking its size and
// one-frame "rate" would make every conversion of the file fail or come out wrong.
const Stream* first_moving_video(const std::vector<Stream>& streams)
{
    for (const Stream& s : streams) {
        if (s.codec_type == "video" && !s.attached_picture)
            return &s;
    }
    return nullptr;
}

// A quarter turn either way shows the stored frame on its side: ffmpeg turns the frames upright when it decodes
// them, so the size the user sees, and every conversion gets, has width and height swapped.
bool turned_on_side(std::optional<double> rotation)
{
    if (!rotation || !std::isfinite(*rotation))
        return false;
    const long quarter_turns = std::lround(*rotation / 90.0);
    return quarter_turns % 2 != 0;
}

// A pixel shape other than square, as "w:h" in lowest terms, turned with the picture; nothing for square or
// unset pixels and for text that is no such ratio.
std::optional<std::string> non_square_aspect(const std::optional<std::string>& text, bool on_side)
{
    if (!text)
        return std::nullopt;
    const std::size_t colon = text->find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    auto num = parse_unsigned_decimal(std::string_view(*text).substr(0, colon));
    auto den = parse_unsigned_decimal(std::string_view(*text).substr(colon + 1));
    if (!num || !den || *num == 0 || *den == 0 || *num == *den)
        return std::nullopt;
    const std::uint64_t common = std::gcd(*num, *den);
    std::uint64_t w = *num / common;
    std::uint64_t h = *den / common;
    if (on_side)
        std::swap(w, h);
    return fmt::format("{}:{}", w, h);
}

std::vector<std::string> codecs_of(const std::vector<Stream>& streams, std::string_view type)
{
    std::vector<std::string> codecs;
    for (const Stream& s : streams) {
        if (s.codec_type == type)
            codecs.push_back(s.codec_name.value_or("unknown"));
    }
    return codecs;
}

// A rate or duration that is not finite ("nan", "inf") cannot be stored (it would be written as null and no
// longer read back), so it counts as unknown.
double finite_or_zero(double v) noexcept
{
    return std::isfinite(v) ? v : 0.0;
}

} // namespace

double parse_frame_rate(std::string_view text) noexcept
{
    if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        const double num = parse_f64(text.substr(0, slash)).value_or(0.0);
        const double den = parse_f64(text.substr(slash + 1)).value_or(0.0);
        if (den > 0)
            return finite_or_zero(num / den);
    }
    return finite_or_zero(parse_f64(text).value_or(0.0));
}

Result<model::VideoMetadata> metadata_from_ffprobe_json(std::string_view json_text)
{
    auto parsed = json::read_text(json_text, read_output);
    if (!parsed)
        return Unexpected(err::ProbeFailed { "parse json: " + parsed.error() });
    const FfprobeOutput& output = *parsed;

    const Stream* video = first_moving_video(output.streams);
    if (video == nullptr) {
        if (first_stream_of(output.streams, "video") != nullptr)
            return Unexpected(
                err::ProbeFailed { "no video stream: only a cover picture (an audio file with album art?)" });
        return Unexpected(err::ProbeFailed { "no video stream" });
    }
    const Stream* audio = first_stream_of(output.streams, "audio");

    std::optional<double> duration;
    if (output.format.duration)
        duration = parse_f64(*output.format.duration);
    if (!duration || !std::isfinite(*duration))
        return Unexpected(err::ProbeFailed { "missing duration" });

    model::VideoMetadata m;
    m.duration_seconds = *duration;
    m.width = video->width.value_or(0);
    m.height = video->height.value_or(0);
    const bool on_side = turned_on_side(video->rotation);
    if (on_side)
        std::swap(m.width, m.height);
    m.sample_aspect = non_square_aspect(video->sample_aspect_ratio, on_side);
    m.video_profile = video->profile;
    // A present average rate is trusted even when unusable: the nominal rate would only guess.
    if (video->avg_frame_rate)
        m.framerate = parse_frame_rate(*video->avg_frame_rate);
    else if (video->r_frame_rate)
        m.framerate = parse_frame_rate(*video->r_frame_rate);
    m.video_codec = video->codec_name.value_or("unknown");
    if (audio != nullptr)
        m.audio_codec = audio->codec_name;
    if (output.format.bit_rate) {
        if (auto bits = parse_unsigned_decimal(*output.format.bit_rate))
            m.bitrate_kbps = static_cast<std::uint32_t>(*bits / 1000); // kept in 32 bits, as the record holds it
    }
    if (output.format.size)
        m.size_bytes = parse_unsigned_decimal(*output.format.size).value_or(0);
    m.has_audio = audio != nullptr;
    m.pixel_format = video->pix_fmt;
    if (audio != nullptr && audio->sample_rate) {
        if (auto rate = parse_unsigned_decimal(*audio->sample_rate); rate && *rate > 0 && *rate <= UINT32_MAX)
            m.audio_sample_rate = static_cast<std::uint32_t>(*rate);
    }
    m.audio_codecs = codecs_of(output.streams, "audio");
    m.subtitle_codecs = codecs_of(output.streams, "subtitle");
    return m;
}

Result<model::VideoMetadata> probe_video(const fs::path& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return Unexpected(err::FileNotFound { utf8_lossy(path.native()) });
    auto paths = locate_ffmpeg();
    REELMINT_RETURN_IF_ERROR(paths);
    return probe_video_with(paths->get().ffprobe, path);
}

Result<model::VideoMetadata> probe_video_with(
    const fs::path& ffprobe, const fs::path& path, std::chrono::milliseconds time_limit)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return Unexpected(err::FileNotFound { utf8_lossy(path.native()) });
    // ffprobe would wait for ever on a pipe with no writer, and a device or socket is no media file either.
    if (!S_ISREG(st.st_mode))
        return Unexpected(err::ProbeFailed { utf8_lossy(path.native()) + " is not a regular file" });

    auto run = run_and_capture({ ffprobe.native(), "-v", "error", "-print_format", "json", "-show_format",
                                   "-show_streams", ffmpeg_path_arg(path.native()) },
        time_limit, ChildPriority::Background);
    if (!run) {
        if (run.error() == std::errc::timed_out)
            return Unexpected(err::ProbeFailed { fmt::format(
                "ffprobe did not finish within {} s", std::chrono::ceil<std::chrono::seconds>(time_limit).count()) });
        return Unexpected(err::ProbeFailed { "spawn ffprobe failed: " + os_error_text(run.error()) });
    }
    if (!run->status.success())
        return Unexpected(err::ProbeFailed { std::string(trim(utf8_lossy(run->err))) });
    return metadata_from_ffprobe_json(run->out);
}

} // namespace reelmint::ffmpeg
