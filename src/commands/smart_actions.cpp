#include "commands/smart_actions.hpp"

#include "commands/gif_layout.hpp"
#include "commands/jobs.hpp"
#include "commands/media_workers.hpp"
#include "commands/videos.hpp"
#include "core/numbers.hpp"
#include "core/output_folder.hpp"
#include "core/output_path.hpp"
#include "core/path_identity.hpp"
#include "db/repository.hpp"
#include "ffmpeg/args.hpp"
#include "ffmpeg/locator.hpp"
#include "ffmpeg/path_arg.hpp"
#include "ffmpeg/process.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace reelmint::commands {

namespace fs = std::filesystem;

namespace {

// The common frame's lookup: the video, which must have been probed.
Result<model::Video> action_video(const db::Pool& pool, const Uuid& id)
{
    return unchanged_video(pool, id, err::InvalidConfig { "video has no metadata" });
}

// Runs ffmpeg into a temporary file beside the output, which becomes the output only once ffmpeg has finished it
// (see PartialOutputs). The output takes a name nothing holds, as a conversion does: the one asked for, or the first
// free numbered one, also when a file appears at the name while ffmpeg writes. ffmpeg would truncate the source it
// is still reading when told to write over it, so that is refused first. The answer names the file written.
template <typename Params, typename BuildArgs>
Result<std::string> run_action(const AppState& state, const model::Video& video, const Params& params,
    BuildArgs build_args, const char* not_produced)
{
    REELMINT_RETURN_IF_ERROR(refuse_writing_over_source(params.output_path, video.source_path));
    REELMINT_TRY(output_path, resolve_output_path(state, params.output_path));
    REELMINT_RETURN_IF_ERROR(ensure_parent_dir(output_path));
    REELMINT_RETURN_IF_ERROR(ffmpeg::ffmpeg_path());
    REELMINT_TRY(output, state.partial_outputs.begin(output_path));
    // Removing the video ends the action like a cancel: the partial output goes, nothing is kept.
    REELMINT_TRY(work, state.video_work->begin(video.id, output->cancel_slot()));
    Params writing = params;
    writing.output_path = output->temp_path().string();
    if (auto ran = ffmpeg::run_ffmpeg(build_args(video, writing), {}, &output->cancel_slot()); !ran)
        return Unexpected(naming_final_path(std::move(ran.error()), output->temp_path(), output_path));
    struct stat st { };
    if (::lstat(output->temp_path().c_str(), &st) != 0)
        return Unexpected(err::FfmpegFailed { 0, not_produced });
    return output->finish();
}

void add_trim(std::vector<std::string>& args, const model::Video& video)
{
    if (!video.trim)
        return;
    args.insert(args.end(),
        { "-ss", numbers::plain(video.trim->start_seconds), "-to", numbers::plain(video.trim->end_seconds) });
}

// WAV keeps the depth of a source whose sound is PCM already (a camera's or recorder's 24 bits); sound that was
// compressed has no depth of its own and gets the usual 16 bits.
std::string_view wav_encoder(const model::VideoMetadata& source)
{
    const std::string_view codec = source.audio_codec ? std::string_view(*source.audio_codec) : std::string_view();
    if (codec.starts_with("pcm_s24"))
        return "pcm_s24le";
    if (codec.starts_with("pcm_s32"))
        return "pcm_s32le";
    if (codec.starts_with("pcm_f32"))
        return "pcm_f32le";
    if (codec.starts_with("pcm_f64"))
        return "pcm_f64le";
    return "pcm_s16le";
}

std::string_view audio_encoder(model::AudioFormat format, const model::VideoMetadata& source)
{
    switch (format) {
    case model::AudioFormat::Mp3:
        return "libmp3lame";
    case model::AudioFormat::M4a:
        return "aac";
    case model::AudioFormat::Wav:
        return wav_encoder(source);
    }
    return "libmp3lame";
}

// MP3 ties its bit rates to the sample rate: 320 kbps needs 32 kHz or more, and at 8 to 12 kHz it allows no more
// than 64 (LAME then writes 64 without a word). Sound too slow for the rate asked for is resampled to 44.1 kHz,
// which takes every MP3 rate, so the file has the rate the user chose.
constexpr std::uint32_t kMp3ResampleRate = 44100;

std::uint32_t mp3_top_kbps(std::uint32_t sample_rate)
{
    if (sample_rate >= 32000)
        return 320;
    if (sample_rate >= 16000)
        return 160;
    return 64;
}

bool carries_audio(const model::Video& video, const model::SpeedChangeParams& params)
{
    return params.keep_audio && video.metadata && video.metadata->has_audio;
}

} // namespace

Result<void> ensure_parent_dir(const fs::path& path)
{
    const fs::path parent = path.parent_path();
    if (parent.empty())
        return {};
    return prepare_output_folder(parent);
}

std::string build_atempo_chain(double factor)
{
    std::string chain;
    double x = factor;
    while (x > 2.0) {
        chain += "atempo=2.0,";
        x /= 2.0;
    }
    while (x < 0.5) {
        chain += "atempo=0.5,";
        x *= 2.0;
    }
    chain += "atempo=" + numbers::plain(x);
    return chain;
}

std::vector<std::string> extract_audio_args(const model::Video& video, const model::ExtractAudioParams& params)
{
    const model::VideoMetadata source = video.metadata.value_or(model::VideoMetadata {});
    std::vector<std::string> args { "-y", "-i", ffmpeg::ffmpeg_path_arg(video.source_path), "-vn", "-acodec",
        std::string(audio_encoder(params.format, source)) };
    if (params.format != model::AudioFormat::Wav)
        args.insert(args.end(), { "-b:a", fmt::format("{}k", params.bitrate_kbps) });
    if (params.format == model::AudioFormat::Mp3 && source.audio_sample_rate
        && params.bitrate_kbps > mp3_top_kbps(*source.audio_sample_rate))
        args.insert(args.end(), { "-ar", fmt::format("{}", kMp3ResampleRate) });
    if (params.channels == model::ExtractChannels::Mono)
        args.insert(args.end(), { "-ac", "1" });
    else if (params.channels == model::ExtractChannels::Stereo)
        args.insert(args.end(), { "-ac", "2" });
    add_trim(args, video);
    args.push_back(ffmpeg::ffmpeg_path_arg(params.output_path));
    return args;
}

std::vector<std::string> gif_output_args(const model::MakeGifParams& params)
{
    const std::uint32_t width = params.quality == model::GifQuality::Tiny ? params.width / 2 : params.width;
    // The height follows the picture as shown, and the pixels come out square: GIF can store a pixel shape, but
    // most viewers ignore it and would show an anamorphic source squeezed.
    std::string filter = fmt::format(
        "fps={},scale={}:h='max(1,round({}*ih/(iw*sar)))':flags=lanczos,setsar=1", params.fps, width, width);
    if (params.quality == model::GifQuality::High)
        filter += ",split[s0][s1];[s0]palettegen=stats_mode=diff[p];[s1][p]paletteuse=dither=bayer:bayer_scale=5:"
                  "diff_mode=rectangle";
    return { params.quality == model::GifQuality::High ? "-filter_complex" : "-vf", std::move(filter), "-loop",
        params.loop_forever ? "0" : "-1", "-an" };
}

std::vector<std::string> make_gif_args(const model::Video& video, const model::MakeGifParams& params)
{
    std::vector<std::string> args { "-y", "-i", ffmpeg::ffmpeg_path_arg(video.source_path) };
    add_trim(args, video);
    std::ranges::move(gif_output_args(params), std::back_inserter(args));
    args.push_back(ffmpeg::ffmpeg_path_arg(params.output_path));
    return args;
}

std::vector<std::string> change_speed_args(const model::Video& video, const model::SpeedChangeParams& params)
{
    // Even sides and 8-bit 4:2:0, as conversions write: x264 refuses an odd size, and would keep a ProRes or
    // 10-bit source's 4:2:2 or 10 bits in a profile most players cannot play.
    const std::string video_filter
        = fmt::format("setpts={}*PTS,{}", numbers::plain(1.0 / params.multiplier), ffmpeg::kEvenSizeFilter);
    std::vector<std::string> args { "-y" };
    // The trim selects the part of the source that is sped up. It has to cut the input: as output options the
    // times would be read on the new, faster or slower, time line.
    if (video.trim) {
        args.insert(args.end(),
            { "-ss", numbers::plain(video.trim->start_seconds), "-to", numbers::plain(video.trim->end_seconds) });
    }
    args.insert(args.end(), { "-i", ffmpeg::ffmpeg_path_arg(video.source_path) });
    const bool audio = carries_audio(video, params);
    if (audio) {
        args.insert(args.end(),
            { "-filter_complex",
                fmt::format("[0:v]{}[v];[0:a]{}[a]", video_filter, build_atempo_chain(params.multiplier)), "-map",
                "[v]", "-map", "[a]" });
    } else {
        args.insert(args.end(), { "-vf", video_filter, "-an" });
    }
    args.insert(args.end(), { "-c:v", "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p" });
    if (audio)
        args.insert(args.end(), { "-c:a", "aac", "-b:a", "128k" });
    args.push_back(ffmpeg::ffmpeg_path_arg(params.output_path));
    return args;
}

Result<void> check_speed_multiplier(double multiplier)
{
    if (multiplier <= 0)
        return Unexpected(
            err::InvalidConfig { fmt::format("speed multiplier must be > 0, got {}", numbers::plain(multiplier)) });
    if (!(multiplier >= kSpeedMultiplierMin && multiplier <= kSpeedMultiplierMax))
        return Unexpected(err::InvalidConfig { "speed multiplier must be between 0.01 and 64" });
    return {};
}

Result<std::string> extract_audio(const AppState& state, const Uuid& video_id, const model::ExtractAudioParams& params)
{
    auto video = action_video(state.pool, video_id);
    REELMINT_RETURN_IF_ERROR(video);
    if (!video->metadata->has_audio)
        return Unexpected(err::InvalidConfig { "source has no audio track" });
    return run_action(state, *video, params, extract_audio_args, "audio output not produced");
}

Result<std::string> make_gif(const AppState& state, const Uuid& video_id, const model::MakeGifParams& params)
{
    auto video = action_video(state.pool, video_id);
    REELMINT_RETURN_IF_ERROR(video);
    return run_action(state, *video, params, make_gif_args, "gif output not produced");
}

Result<std::string> change_speed(const AppState& state, const Uuid& video_id, const model::SpeedChangeParams& params)
{
    REELMINT_RETURN_IF_ERROR(check_speed_multiplier(params.multiplier));
    auto video = action_video(state.pool, video_id);
    REELMINT_RETURN_IF_ERROR(video);
    return run_action(state, *video, params, change_speed_args, "output not produced");
}

Result<SizeEstimate> gif_size_estimate(const AppState& state, const Uuid& video_id, const model::MakeGifParams& params)
{
    auto video = action_video(state.pool, video_id);
    REELMINT_RETURN_IF_ERROR(video);
    const double begin = video->trim ? video->trim->start_seconds : 0.0;
    const double length = video->trim ? std::max(video->trim->end_seconds - video->trim->start_seconds, 0.0)
                                      : video->metadata->duration_seconds;
    SizeEstimate estimate;
    estimate.full_duration_seconds = length;
    if (!(length > 0))
        return estimate;

    // The middle of the part the GIF is made of: its start is often a still title or a steady shot.
    const double sample_seconds = std::min(length, kGifSampleSeconds);
    const double sample_start = begin + (length - sample_seconds) / 2;
    const fs::path sample = video_work_file(state.previews_dir, kGifSampleKind, video_id, ".gif");
    ffmpeg::CancelSlot slot;
    REELMINT_TRY(work, state.video_work->begin(video_id, slot));
    REELMINT_RETURN_IF_ERROR(ensure_parent_dir(sample));
    std::vector<std::string> args { "-y", "-ss", numbers::plain(sample_start), "-t", numbers::plain(sample_seconds),
        "-i", ffmpeg::ffmpeg_path_arg(video->source_path) };
    std::ranges::move(gif_output_args(params), std::back_inserter(args));
    args.push_back(ffmpeg::ffmpeg_path_arg(sample.native()));
    REELMINT_RETURN_IF_ERROR(ffmpeg::ffmpeg_path());
    // The sample waits its turn on the media workers; its clock starts only when ffmpeg does.
    auto ran = media_workers().run([&] {
        const auto started = std::chrono::steady_clock::now();
        auto result = ffmpeg::run_ffmpeg(std::move(args), {}, &slot);
        estimate.sample_wall_seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return result;
    });

    std::string bytes;
    if (std::ifstream in { sample, std::ios::binary }) {
        std::ostringstream read;
        read << in.rdbuf();
        bytes = std::move(read).str();
    }
    std::error_code ignored;
    fs::remove(sample, ignored);
    REELMINT_RETURN_IF_ERROR(ran);
    const auto layout = gif_layout(bytes);
    if (!layout || layout->frame_bytes.empty())
        return Unexpected(err::FfmpegFailed { 0, "gif size estimate produced no output" });

    const double frames = static_cast<double>(layout->frame_bytes.size()) * length / sample_seconds;
    estimate.estimated_bytes = extrapolate_gif_bytes(*layout, frames);
    estimate.estimated_mb = static_cast<double>(estimate.estimated_bytes) / 1048576.0;
    estimate.sample_seconds = sample_seconds;
    estimate.sample_bytes = bytes.size();
    estimate.sample_encoded_seconds = sample_seconds;
    return estimate;
}

} // namespace reelmint::commands
