#pragma once

#include "core/json.hpp"
#include "core/json_read.hpp"
#include "core/source_identity.hpp"
#include "core/time.hpp"
#include "core/uuid.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelmint::model {

struct VideoMetadata {
    double duration_seconds = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double framerate = 0;
    std::string video_codec;
    std::optional<std::string> audio_codec;
    std::uint32_t bitrate_kbps = 0;
    std::uint64_t size_bytes = 0;
    bool has_audio = false;
    std::optional<std::string> pixel_format;
    // What the rest of the file holds beside the picture measured above. Records stored before these were probed
    // have none of them: unknown, never "none".
    // The shape of one stored pixel ("64:45" for a 16:9 DVD picture stored 720x576), as shown upright; absent for
    // square or unset pixels.
    std::optional<std::string> sample_aspect;
    // The video's profile as ffprobe names it ("High", "High 10", "Main 10").
    std::optional<std::string> video_profile;
    // The sample rate of the first audio track.
    std::optional<std::uint32_t> audio_sample_rate;
    // Every audio and subtitle track's codec, in file order.
    std::optional<std::vector<std::string>> audio_codecs;
    std::optional<std::vector<std::string>> subtitle_codecs;
    bool operator==(const VideoMetadata&) const = default;
};

struct TrimRange {
    double start_seconds = 0;
    double end_seconds = 0;
    bool operator==(const TrimRange&) const = default;
};

struct Video {
    Uuid id;
    std::string source_path;
    std::string filename;
    Timestamp added_at;
    std::optional<VideoMetadata> metadata;
    std::optional<TrimRange> trim;
    std::optional<std::string> thumbnail_path;
    bool skip_preview = false;
    // The source file as it was when added or last probed; kept by the back end, never written to the page.
    std::optional<SourceIdentity> source_identity;
    bool operator==(const Video&) const = default;
};

void write_video(json::Writer& w, const Video& v);
[[nodiscard]] std::string write_video(const Video& v);

void write_video_metadata(json::Writer& w, const VideoMetadata& m);
[[nodiscard]] std::string write_video_metadata(const VideoMetadata& m);
// The "metadata" member (the record or null).
void write_video_metadata_entry(json::Writer& w, const std::optional<VideoMetadata>& m);
[[nodiscard]] json::ReadResult<VideoMetadata> read_video_metadata_value(
    const json::Value& v, const json::ReadContext& ctx);
[[nodiscard]] std::expected<VideoMetadata, std::string> read_video_metadata(std::string_view text);

void write_trim_range(json::Writer& w, const TrimRange& t);
[[nodiscard]] std::string write_trim_range(const TrimRange& t);
[[nodiscard]] json::ReadResult<TrimRange> read_trim_range_value(const json::Value& v, const json::ReadContext& ctx);
[[nodiscard]] std::expected<TrimRange, std::string> read_trim_range(std::string_view text);
// Command argument `trim`, already parsed.
[[nodiscard]] std::expected<TrimRange, std::string> read_trim_range_arg(const json::Value& v);

} // namespace reelmint::model
