/*
 * Decides whether a source's video and audio streams can be copied unchanged into the container a
 * preset picks, and builds the message text when they cannot. Per-container allow lists of codec
 * names drive copy_fits, with MKV accepting any codec, and names are matched case-insensitively.
 * copy_problem checks a copied video stream first, then the copied audio tracks taken from
 * audio_track_codecs. refusal then lists the containers that would accept the codec.
 * codec_display_name and container_shown turn internal names into the forms shown in messages.
 */
#include "model/stream_copy.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <vector>

namespace reelmint::model {

namespace {

using namespace std::string_view_literals;

// What ffmpeg's muxers accept, left out where a mapping is not standard and few players read it (Vorbis in
// MP4/MOV), or where this ffmpeg calls it experimental (FLAC, TrueHD in MP4).
constexpr std::array kMp4Video = { "h264"sv, "hevc"sv, "av1"sv, "vp9"sv, "mpeg4"sv, "mpeg2video"sv, "mjpeg"sv };
// Compared with MP4, MOV adds ProRes and DNxHD and drops AV1 and VP9.
constexpr std::array kMovVideo = { "h264"sv, "hevc"sv, "mpeg4"sv, "mpeg2video"sv, "mjpeg"sv, "prores"sv, "dnxhd"sv };
constexpr std::array kWebmVideo = { "vp8"sv, "vp9"sv, "av1"sv };
constexpr std::array kMp4Audio = { "aac"sv, "mp3"sv, "mp2"sv, "ac3"sv, "eac3"sv, "alac"sv, "opus"sv, "dts"sv };
// Compared with MP4, MOV adds the listed raw PCM variants and drops Opus.
constexpr std::array kMovAudio
    = { "aac"sv, "mp3"sv, "mp2"sv, "ac3"sv, "eac3"sv, "alac"sv, "dts"sv, "pcm_s16le"sv, "pcm_s16be"sv, "pcm_s24le"sv,
          "pcm_s24be"sv, "pcm_s32le"sv, "pcm_s32be"sv, "pcm_f32le"sv, "pcm_f32be"sv, "pcm_alaw"sv, "pcm_mulaw"sv };
constexpr std::array kWebmAudio = { "opus"sv, "vorbis"sv };
// Plain text turns into MP4's and WebM's own text formats and back without loss; styling (ASS) and pictures do not.
constexpr std::array kMp4Subtitle = { "subrip"sv, "mov_text"sv, "webvtt"sv, "text"sv };
// Holds the same entries as the MP4 list; listed also returns the MP4 list for MOV.
constexpr std::array kWebmSubtitle = { "subrip"sv, "mov_text"sv, "webvtt"sv, "text"sv };

struct Name {
    std::string_view codec;
    std::string_view shown;
};
// Codec names as shown in messages. Lookups use the lower-cased codec, and any pcm_ codec is
// turned into PCM before this table is searched.
constexpr std::array kNames = { Name { "h264", "H.264" }, Name { "hevc", "H.265" }, Name { "av1", "AV1" },
    Name { "vp8", "VP8" }, Name { "vp9", "VP9" }, Name { "mpeg4", "MPEG-4" }, Name { "mpeg2video", "MPEG-2" },
    Name { "mjpeg", "Motion JPEG" }, Name { "prores", "ProRes" }, Name { "dnxhd", "DNxHD" }, Name { "aac", "AAC" },
    Name { "mp3", "MP3" }, Name { "mp2", "MP2" }, Name { "ac3", "AC-3" }, Name { "eac3", "E-AC-3" },
    Name { "alac", "ALAC" }, Name { "opus", "Opus" }, Name { "vorbis", "Vorbis" }, Name { "flac", "FLAC" },
    Name { "dts", "DTS" }, Name { "subrip", "SubRip" }, Name { "ass", "ASS" }, Name { "ssa", "SSA" },
    Name { "hdmv_pgs_subtitle", "PGS" }, Name { "dvd_subtitle", "DVD" }, Name { "dvb_subtitle", "DVB" } };

// Sets the order in which containers are named in a refusal's suggestion list.
constexpr std::array kContainers = { Container::Mp4, Container::Mkv, Container::Mov, Container::Webm };

std::string_view container_shown(Container c)
{
    switch (c) {
    case Container::Mp4:
        return "MP4";
    case Container::Mkv:
        return "MKV";
    case Container::Mov:
        return "MOV";
    case Container::Webm:
        return "WebM";
    }
    // Reached only for a value outside the four enumerators, and gives an empty name.
    return "";
}

// Returns the allow list for a stream kind and container. Subtitles share one list for MP4 and
// MOV, and MKV gets an empty span, which copy_fits never reaches because it returns true for MKV
// first.
std::span<const std::string_view> listed(StreamKind kind, Container c)
{
    if (kind == StreamKind::Subtitle) {
        if (c == Container::Mp4 || c == Container::Mov)
            return kMp4Subtitle;
        if (c == Container::Webm)
            return kWebmSubtitle;
        return {};
    }
    // Any kind other than Video or Subtitle reaching this point is treated as audio.
    const bool video = kind == StreamKind::Video;
    switch (c) {
    case Container::Mp4:
        return video ? std::span<const std::string_view>(kMp4Video) : std::span<const std::string_view>(kMp4Audio);
    case Container::Mov:
        return video ? std::span<const std::string_view>(kMovVideo) : std::span<const std::string_view>(kMovAudio);
    case Container::Webm:
        return video ? std::span<const std::string_view>(kWebmVideo) : std::span<const std::string_view>(kWebmAudio);
    case Container::Mkv:
        break;
    }
    return {};
}

// Each char is cast to unsigned char, because std::tolower is undefined for negative values other
// than EOF.
std::string lower(std::string_view s)
{
    std::string out(s);
    std::ranges::transform(out, out.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return out;
}

// "MP4", "MP4 or MOV", "MP4, MKV or MOV".
std::string spoken_list(const std::vector<std::string_view>& items)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += i + 1 == items.size() ? " or " : ", ";
        out += items[i];
    }
    return out;
}

// Example: "prores" video into MP4 fails, while MKV and MOV fit, so the message reads "ProRes
// video cannot be copied into MP4: choose MKV or MOV, or another video codec." MKV always fits, so
// the list is never empty.
std::string refusal(StreamKind kind, std::string_view codec, Container container)
{
    const std::string_view side = kind == StreamKind::Video ? "video" : "audio";
    std::vector<std::string_view> fitting;
    for (Container c : kContainers) {
        if (copy_fits(kind, codec, c))
            fitting.push_back(container_shown(c));
    }
    return codec_display_name(codec) + " " + std::string(side) + " cannot be copied into "
        + std::string(container_shown(container)) + ": choose " + spoken_list(fitting) + ", or another "
        + std::string(side) + " codec.";
}

} // namespace

bool copy_fits(StreamKind kind, std::string_view codec, Container container)
{
    // MKV accepts every codec of every kind, so no lookup or case folding happens for it.
    if (container == Container::Mkv)
        return true;
    const std::string name = lower(codec);
    // Example: video "HEVC" into WebM is lowered to "hevc", which is absent from kWebmVideo, so
    // the result is false.
    return std::ranges::find(listed(kind, container), std::string_view(name)) != listed(kind, container).end();
}

// Text subtitles are converted to the container's own text format. MKV, and any other value, gets
// "copy".
std::string_view subtitle_encoder(Container container)
{
    switch (container) {
    case Container::Mp4:
    case Container::Mov:
        return "mov_text";
    case Container::Webm:
        return "webvtt";
    case Container::Mkv:
        break;
    }
    return "copy";
}

// Prefers the full per-track list. Otherwise it falls back to the single audio codec when
// has_audio is set. An empty result leaves no audio tracks for copy_problem to check.
std::vector<std::string> audio_track_codecs(const VideoMetadata& source)
{
    if (source.audio_codecs)
        return *source.audio_codecs;
    if (source.has_audio && source.audio_codec)
        return { *source.audio_codec };
    return {};
}

// Example: "PCM_S24LE" lowers to "pcm_s24le" and gives "PCM". "Theora", absent from kNames, is
// upper-cased to "THEORA".
std::string codec_display_name(std::string_view codec)
{
    const std::string name = lower(codec);
    if (name.starts_with("pcm_"))
        return "PCM";
    for (const Name& n : kNames) {
        if (n.codec == name)
            return std::string(n.shown);
    }
    std::string upper(codec);
    std::ranges::transform(upper, upper.begin(), [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    return upper;
}

std::optional<std::string> copy_problem(const VideoMetadata& source, const EncodingPreset& preset)
{
    // The video check comes first, so when both streams would be refused, only the video message
    // is returned.
    if (preset.video.codec == VideoCodec::Copy && !copy_fits(StreamKind::Video, source.video_codec, preset.container))
        return refusal(StreamKind::Video, source.video_codec, preset.container);
    if (preset.audio.codec != AudioCodec::Copy)
        return std::nullopt;
    std::vector<std::string> copied = audio_track_codecs(source);
    // When video is re-encoded, only the first audio track is checked; when video is copied, every
    // track is checked.
    if (preset.video.codec != VideoCodec::Copy && copied.size() > 1)
        copied.resize(1);
    // The first track that does not fit produces the message, and later tracks are not reported.
    for (const std::string& codec : copied) {
        if (!copy_fits(StreamKind::Audio, codec, preset.container))
            return refusal(StreamKind::Audio, codec, preset.container);
    }
    return std::nullopt;
}

} // namespace reelmint::model
