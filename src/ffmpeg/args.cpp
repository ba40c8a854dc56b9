#include "ffmpeg/args.hpp"

#include "core/utf8.hpp"
#include "ffmpeg/path_arg.hpp"
#include "model/stream_copy.hpp"
#include "model/validation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace reelmint::ffmpeg {

namespace {

using model::AudioChannels;
using model::AudioCodec;
using model::Container;
using model::FitMode;
using model::HwBackend;
using model::SpeedPreset;
using model::VideoCodec;

std::string seconds(double s)
{
    return fmt::format("{:.3f}", s);
}

std::string kbps(std::uint64_t k)
{
    return fmt::format("{}k", std::min<std::uint64_t>(k, std::numeric_limits<std::uint32_t>::max()));
}

std::string frame_rate(double fps)
{
    const double whole = std::round(fps);
    if (std::abs(fps - whole) < 0.0001)
        return fmt::format("{:.0f}", whole);
    return fmt::format("{:.3f}", fps);
}

std::string_view speed_name(std::optional<SpeedPreset> preset)
{
    switch (preset.value_or(SpeedPreset::Medium)) {
    case SpeedPreset::Ultrafast:
        return "ultrafast";
    case SpeedPreset::Superfast:
        return "superfast";
    case SpeedPreset::Veryfast:
        return "veryfast";
    case SpeedPreset::Faster:
        return "faster";
    case SpeedPreset::Fast:
        return "fast";
    case SpeedPreset::Medium:
        return "medium";
    case SpeedPreset::Slow:
        return "slow";
    case SpeedPreset::Slower:
        return "slower";
    case SpeedPreset::Veryslow:
        return "veryslow";
    }
    return "medium";
}

std::string_view hwaccel_name(HwBackend b)
{
    switch (b) {
    case HwBackend::VideoToolbox:
        return "videotoolbox";
    case HwBackend::Nvenc:
        return "cuda";
    case HwBackend::Qsv:
        return "qsv";
    case HwBackend::Amf:
        return "d3d11va";
    }
    return "";
}

std::string_view video_encoder(VideoCodec codec, std::optional<HwBackend> hw)
{
    switch (codec) {
    case VideoCodec::H264:
        if (!hw)
            return "libx264";
        switch (*hw) {
        case HwBackend::VideoToolbox:
            return "h264_videotoolbox";
        case HwBackend::Nvenc:
            return "h264_nvenc";
        case HwBackend::Qsv:
            return "h264_qsv";
        case HwBackend::Amf:
            return "h264_amf";
        }
        break;
    case VideoCodec::H265:
        if (!hw)
            return "libx265";
        switch (*hw) {
        case HwBackend::VideoToolbox:
            return "hevc_videotoolbox";
        case HwBackend::Nvenc:
            return "hevc_nvenc";
        case HwBackend::Qsv:
            return "hevc_qsv";
        case HwBackend::Amf:
            return "hevc_amf";
        }
        break;
    case VideoCodec::AV1:
        if (hw == HwBackend::Nvenc)
            return "av1_nvenc";
        if (hw == HwBackend::Qsv)
            return "av1_qsv";
        return "libsvtav1";
    case VideoCodec::VP9:
        return "libvpx-vp9";
    case VideoCodec::ProRes:
        return "prores_ks";
    case VideoCodec::Copy:
        return "copy";
    }
    return "";
}

bool is_odd(std::uint32_t n)
{
    return n % 2 != 0;
}

// 4:2:0 video (and every encoder here) needs even sides: an odd size is rounded down, the smallest change.
std::uint32_t even_height(std::uint32_t height)
{
    return is_odd(height) ? std::max<std::uint32_t>(height - 1, 2) : height;
}

// The picture as it is shown: stored pixels widened or narrowed to square ones. The fits below measure the
// picture's shape from its size alone, so a DVD's 720x576 at 64:45 would otherwise be taken for 5:4. A
// picture whose pixels are square already passes through unscaled.
constexpr std::string_view kSquarePixels = "scale=iw*sar:ih,setsar=1";

std::optional<std::string> scale_filter(const model::ResolutionMode& resolution, std::optional<FitMode> fit,
    const model::VideoMetadata& source, VideoCodec codec)
{
    if (std::holds_alternative<model::resolution::Original>(resolution)) {
        // An odd-sized source (phone clips of 853x479) keeps its size less the odd row or column.
        if (codec != VideoCodec::Copy && (is_odd(source.width) || is_odd(source.height)))
            return std::string(kEvenSizeFilter);
        return std::nullopt;
    }
    if (const auto* h = std::get_if<model::resolution::PresetHeight>(&resolution)) {
        // "720p" names the shorter side: the height of a landscape picture, the width of a portrait one (a phone's
        // 1080x1920 at 720p is 720x1280, not 406x720). The other side follows the picture as shown (its stored
        // width times its sample aspect), so an anamorphic source keeps its shape once its pixels are square.
        const std::uint32_t lines = even_height(h->height);
        return fmt::format("scale=w='if(gte(iw*sar,ih),max(2,2*round({0}*iw*sar/ih/2)),{0})'"
                           ":h='if(gte(iw*sar,ih),{0},max(2,2*round({0}*ih/(iw*sar)/2)))',setsar=1",
            lines);
    }
    if (const auto* c = std::get_if<model::resolution::Custom>(&resolution)) {
        switch (fit.value_or(FitMode::Squish)) {
        case FitMode::Letterbox:
            return fmt::format("{},scale={}:{}:force_original_aspect_ratio=decrease,pad={}:{}:(ow-iw)/2:(oh-ih)/2:"
                               "color=black,setsar=1",
                kSquarePixels, c->width, c->height, c->width, c->height);
        case FitMode::Crop:
            return fmt::format("{},scale={}:{}:force_original_aspect_ratio=increase,crop={}:{},setsar=1", kSquarePixels,
                c->width, c->height, c->width, c->height);
        case FitMode::Squish:
            // Stretched to the frame with square pixels: without setsar the scaler keeps the picture's shape in the
            // sample aspect (256:81 for 16:9 into 9:16), and players undo the stretch.
            return fmt::format("scale={}:{},setsar=1", c->width, c->height);
        }
    }
    return std::nullopt;
}

// A copied picture takes the whole file's sound and every subtitle its container can hold with it (and, into MKV,
// the fonts the subtitles are drawn with): a remux that drops a second language or the subtitles is no copy. Only
// streams named here go in, so a cover picture, a timecode or a data track (which MP4 and WebM cannot take as they are)
// never stops the copy. An encode keeps ffmpeg's own choice of one picture and one sound.
void add_copy_maps(
    std::vector<std::string>& args, const model::VideoMetadata& source, const model::EncodingPreset& preset)
{
    args.insert(args.end(), { "-map", "0:V:0" });
    if (preset.audio.codec != AudioCodec::None)
        args.insert(args.end(), { "-map", "0:a?" });
    bool subtitles = false;
    if (source.subtitle_codecs) {
        for (std::size_t i = 0; i < source.subtitle_codecs->size(); ++i) {
            if (model::copy_fits(model::StreamKind::Subtitle, (*source.subtitle_codecs)[i], preset.container)) {
                args.insert(args.end(), { "-map", fmt::format("0:s:{}", i) });
                subtitles = true;
            }
        }
    }
    if (subtitles)
        args.insert(args.end(), { "-c:s", std::string(model::subtitle_encoder(preset.container)) });
    // The fonts an MKV carries for its styled subtitles; no other container holds attachments.
    if (preset.container == Container::Mkv)
        args.insert(args.end(), { "-map", "0:t?" });
}

// Where a trimmed conversion stops: the trim's end, or earlier when the preset allows less.
double output_end(double start, double end, std::optional<double> max_duration)
{
    return max_duration ? std::min(end, start + *max_duration) : end;
}

// Paths from outside: lossy UTF-8 text, never readable as an option or a protocol.
std::string outside_path(std::string_view path)
{
    return ffmpeg_path_arg(utf8_lossy(path));
}

} // namespace

double output_seconds(const model::Video& video, const model::EncodingPreset& preset)
{
    if (!video.metadata)
        return 0.0;
    const double whole = video.trim ? std::max(video.trim->end_seconds - video.trim->start_seconds, 0.0)
                                    : video.metadata->duration_seconds;
    return preset.max_duration_seconds ? std::min(whole, *preset.max_duration_seconds) : whole;
}

Result<std::vector<std::string>> build_ffmpeg_args(const model::Video& video, const model::EncodingPreset& preset,
    const std::filesystem::path& output_path, EncodeMode mode)
{
    if (auto problem = model::validate_encoding_preset(preset))
        return Unexpected(err::InvalidConfig { std::move(*problem) });
    if (!video.metadata)
        return Unexpected(err::InvalidConfig { "video has no metadata; probe it first" });
    if (auto problem = model::copy_problem(*video.metadata, preset))
        return Unexpected(err::InvalidConfig { std::move(*problem) });
    const double duration = video.metadata->duration_seconds;
    if (std::holds_alternative<encode_mode::Single>(mode) && video.trim) {
        if (model::validate_trim_range(*video.trim, duration))
            return Unexpected(err::InvalidTrim { video.trim->start_seconds, video.trim->end_seconds, duration });
    }

    const model::VideoEncodingConfig& v = preset.video;
    const model::AudioEncodingConfig& a = preset.audio;
    std::optional<HwBackend> hw;
    if (const auto* forced = std::get_if<model::hw::Forced>(&v.hw_acceleration))
        hw = forced->backend;
    const encode_mode::Clip* clip = std::get_if<encode_mode::Clip>(&mode);
    if (const auto* first = std::get_if<encode_mode::FirstPass>(&mode); first && first->clip)
        clip = &*first->clip;
    if (const auto* second = std::get_if<encode_mode::SecondPass>(&mode); second && second->clip)
        clip = &*second->clip;
    const bool x26x = v.codec == VideoCodec::H264 || v.codec == VideoCodec::H265;

    std::vector<std::string> args;
    args.reserve(kArgsCapacity);
    const auto add = [&args](std::string_view arg) { args.emplace_back(arg); };

    for (std::string_view arg : { "-y", "-hide_banner", "-loglevel", "error", "-progress", "pipe:1", "-nostats" })
        add(arg);
    if (hw) {
        add("-hwaccel");
        add(hwaccel_name(*hw));
    }
    if (clip) {
        add("-ss");
        add(seconds(clip->start_seconds));
    }
    add("-i");
    add(outside_path(video.source_path));
    if (clip) {
        add("-t");
        add(seconds(clip->duration_seconds));
    } else if (video.trim) {
        add("-ss");
        add(seconds(video.trim->start_seconds));
        add("-to");
        add(seconds(output_end(video.trim->start_seconds, video.trim->end_seconds, preset.max_duration_seconds)));
    } else if (preset.max_duration_seconds && duration > *preset.max_duration_seconds) {
        add("-t");
        add(seconds(*preset.max_duration_seconds));
    }

    // A clip (a preview to play beside the source, or a sample timed for the estimate) is always written as MP4
    // and is about the picture and its sound: the tracks beyond those would only make it fail where MP4 cannot
    // hold them.
    if (v.codec == VideoCodec::Copy && clip == nullptr)
        add_copy_maps(args, *video.metadata, preset);
    add("-c:v");
    add(video_encoder(v.codec, hw));
    if (v.codec != VideoCodec::Copy) {
        if (const auto* crf = std::get_if<model::quality::Crf>(&v.quality_mode)) {
            if (hw) {
                add("-q:v");
                add(fmt::format("{}", crf->value));
            } else {
                add("-crf");
                add(fmt::format("{}", crf->value));
                if (x26x) {
                    add("-preset");
                    add(speed_name(v.speed_preset));
                }
            }
        } else if (const auto* rate = std::get_if<model::quality::Bitrate>(&v.quality_mode)) {
            add("-b:v");
            add(kbps(rate->kbps));
            if (!hw && (x26x || v.codec == VideoCodec::AV1)) {
                add("-maxrate");
                add(kbps(std::uint64_t { rate->kbps } * 2));
                add("-bufsize");
                add(kbps(std::uint64_t { rate->kbps } * 4));
            }
            if (!hw && x26x) {
                add("-preset");
                add("medium");
            }
        } else if (const auto* two = std::get_if<model::quality::TwoPass>(&v.quality_mode)) {
            add("-b:v");
            add(kbps(two->target_kbps));
            const bool one_run
                = std::holds_alternative<encode_mode::Clip>(mode) || std::holds_alternative<encode_mode::Single>(mode);
            if (one_run && !hw && x26x) {
                add("-preset");
                add(speed_name(v.speed_preset));
            }
        }
        if (v.codec == VideoCodec::VP9 && preset.container == Container::Webm) {
            add("-row-mt");
            add("1");
        }
    }

    if (auto filter = scale_filter(v.resolution, v.fit_mode, *video.metadata, v.codec)) {
        add("-vf");
        add(*filter);
    }
    if (const auto* fixed = std::get_if<model::framerate::Fixed>(&v.framerate)) {
        add("-r");
        add(frame_rate(fixed->fps));
    }
    if (!hw && v.codec != VideoCodec::ProRes && v.codec != VideoCodec::Copy) {
        add("-pix_fmt");
        add("yuv420p");
    }

    if (const auto* first = std::get_if<encode_mode::FirstPass>(&mode)) {
        add("-pass");
        add("1");
        add("-passlogfile");
        add(ffmpeg_path_arg(first->pass_log_file.native()));
        // The null muxer passes frame timing through, while the second pass's muxer makes MP4/MOV constant-rate:
        // on a source with uneven timestamps (MKV, AVI) the passes would then see different frame counts and x264
        // fails or crashes in the second. Giving the first pass the second's timing keeps the counts equal.
        add("-fps_mode");
        add(preset.container == Container::Mp4 || preset.container == Container::Mov ? "cfr" : "vfr");
        for (std::string_view arg : { "-an", "-f", "null", "/dev/null" })
            add(arg);
        return args;
    }
    if (const auto* second = std::get_if<encode_mode::SecondPass>(&mode)) {
        add("-pass");
        add("2");
        add("-passlogfile");
        add(ffmpeg_path_arg(second->pass_log_file.native()));
    }

    switch (a.codec) {
    case AudioCodec::Aac:
    case AudioCodec::Opus:
    case AudioCodec::Mp3:
        add("-c:a");
        add(a.codec == AudioCodec::Aac ? "aac" : a.codec == AudioCodec::Opus ? "libopus" : "libmp3lame");
        add("-b:a");
        add(kbps(a.bitrate_kbps));
        break;
    case AudioCodec::Copy:
        add("-c:a");
        add("copy");
        break;
    case AudioCodec::None:
        add("-an");
        break;
    }
    if (a.channels == AudioChannels::Mono) {
        add("-ac");
        add("1");
    } else if (a.channels == AudioChannels::Stereo) {
        add("-ac");
        add("2");
    }
    if (a.sample_rate) {
        add("-ar");
        add(fmt::format("{}", *a.sample_rate));
    }

    if (preset.container == Container::Mp4 || preset.container == Container::Mov) {
        add("-movflags");
        add("+faststart");
        if (v.codec == VideoCodec::H265) {
            add("-tag:v");
            add("hvc1");
        }
    }
    add(outside_path(output_path.native()));
    return args;
}

} // namespace reelmint::ffmpeg
