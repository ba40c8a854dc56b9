#include "commands/preview.hpp"

#include "commands/media_workers.hpp"
#include "commands/videos.hpp"
#include "core/private_files.hpp"
#include "db/repository.hpp"
#include "ffmpeg/args.hpp"
#include "ffmpeg/hwaccel.hpp"
#include "ffmpeg/process.hpp"
#include "model/validation.hpp"
#include "queue/progress.hpp"
#include "queue/two_pass_folder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

namespace reelmint::commands {

namespace fs = std::filesystem;

namespace {

// Both preview commands need the video probed.
Result<model::Video> video_with_metadata(const db::Pool& pool, const Uuid& id)
{
    return unchanged_video(pool, id, err::ProbeFailed { "no metadata" });
}

// Like std::min/std::max, but a NaN operand gives way to the other.
double smaller_of(double a, double b) noexcept
{
    if (std::isnan(a))
        return b;
    if (std::isnan(b))
        return a;
    return a < b ? a : b;
}
double larger_of(double a, double b) noexcept
{
    if (std::isnan(a))
        return b;
    if (std::isnan(b))
        return a;
    return a > b ? a : b;
}

} // namespace

void write_size_estimate(json::Writer& w, const SizeEstimate& e)
{
    w.begin_object();
    w.key("estimatedBytes").u64(e.estimated_bytes);
    w.key("estimatedMb").f64(e.estimated_mb);
    w.key("sampleSeconds").f64(e.sample_seconds);
    w.key("sampleBytes").u64(e.sample_bytes);
    w.key("fullDurationSeconds").f64(e.full_duration_seconds);
    w.key("sampleWallSeconds").f64(e.sample_wall_seconds);
    w.key("sampleStartupSeconds").f64(e.sample_startup_seconds);
    w.key("sampleEncodedSeconds").f64(e.sample_encoded_seconds);
    w.end_object();
}

double default_clip_start(double duration_seconds) noexcept
{
    return smaller_of(std::floor(duration_seconds * 0.1), larger_of(duration_seconds - PREVIEW_CLIP_SECONDS, 0.0));
}

SampleTiming sample_timing(std::span<const ProgressPoint> points, double wall_seconds) noexcept
{
    if (points.empty() || !(wall_seconds > 0))
        return { .wall_seconds = wall_seconds };
    const ProgressPoint& last = points.back();
    SampleTiming timing { 0, last.output_seconds, wall_seconds };
    const auto rate_between = [](const ProgressPoint& from, const ProgressPoint& to) {
        return (to.output_seconds - from.output_seconds) / (to.at_seconds - from.at_seconds);
    };
    const auto before = [](const ProgressPoint& a, const ProgressPoint& b) {
        return a.output_seconds < b.output_seconds && a.at_seconds < b.at_seconds;
    };
    const auto first
        = std::ranges::find_if(points, [&](const ProgressPoint& p) { return p.output_seconds > 0 && before(p, last); });
    if (first == points.end())
        return timing;
    double rate = rate_between(*first, last);
    if (points.size() >= 3) {
        const ProgressPoint& end = points[points.size() - 2];
        const double quarter = last.output_seconds / 4;
        const auto start = std::ranges::find_if(
            points, [&](const ProgressPoint& p) { return p.output_seconds >= quarter && before(p, end); });
        if (start != points.end() && end.output_seconds - start->output_seconds >= quarter)
            rate = rate_between(*start, end);
    }
    timing.startup_seconds = std::clamp(wall_seconds - last.output_seconds / rate, 0.0, wall_seconds);
    return timing;
}

SampleTiming combined_timing(std::span<const SampleTiming> runs) noexcept
{
    SampleTiming total;
    bool timed = !runs.empty();
    for (const SampleTiming& run : runs) {
        timed = timed && run.encoded_seconds > 0;
        total.startup_seconds += run.startup_seconds;
        total.wall_seconds += run.wall_seconds;
        total.encoded_seconds = run.encoded_seconds;
    }
    return timed ? total : SampleTiming { .wall_seconds = total.wall_seconds };
}

ClipWindow preview_window(
    double duration_seconds, const std::optional<model::TrimRange>& trim, std::optional<double> start_seconds) noexcept
{
    if (start_seconds)
        return { *start_seconds, PREVIEW_CLIP_SECONDS };
    if (!trim || !(trim->end_seconds > trim->start_seconds))
        return { default_clip_start(duration_seconds), PREVIEW_CLIP_SECONDS };
    const double start = trim->start_seconds + default_clip_start(trim->end_seconds - trim->start_seconds);
    return { start, smaller_of(PREVIEW_CLIP_SECONDS, trim->end_seconds - start) };
}

ClipWindow estimate_window(double duration_seconds, model::VideoCodec codec) noexcept
{
    const double wanted = codec == model::VideoCodec::Copy ? COPY_SAMPLE_SECONDS : ESTIMATE_SAMPLE_SECONDS;
    if (!(duration_seconds > wanted))
        return { 0.0, larger_of(duration_seconds, 0.0) };
    return { smaller_of(default_clip_start(duration_seconds), duration_seconds - wanted), wanted };
}

std::uint64_t extrapolate_bytes(double full_seconds, std::uint64_t sample_bytes, double sample_seconds) noexcept
{
    const double bytes = (full_seconds / sample_seconds) * static_cast<double>(sample_bytes);
    if (!(bytes > 0))
        return 0;
    // 2^64 exactly; every double below it converts without overflow.
    constexpr double kLimit = 18446744073709551616.0;
    if (bytes >= kLimit)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(bytes);
}

Result<model::PreviewState> generate_preview(const AppState& state, const Uuid& video_id,
    const model::EncodingPreset& preset, std::optional<double> start_seconds)
{
    if (auto problem = model::validate_encoding_preset(preset))
        return Unexpected(err::InvalidConfig { std::move(*problem) });
    auto video = video_with_metadata(state.pool, video_id);
    REELMINT_RETURN_IF_ERROR(video);
    const ClipWindow window = preview_window(video->metadata->duration_seconds, video->trim, start_seconds);
    const fs::path output = video_work_file(state.previews_dir, kPreviewClipKind, video_id, ".mp4");
    // Removing the video ends the clip's ffmpeg, and removes the clip.
    ffmpeg::CancelSlot slot;
    REELMINT_TRY(work, state.video_work->begin(video_id, slot));
    REELMINT_RETURN_IF_ERROR(render_preview(state.pool, *video, preset, output, window, slot));
    return model::PreviewState { window.start_seconds, window.duration_seconds, output.string(), Timestamp::now() };
}

Result<void> render_preview(const db::Pool& pool, const model::Video& video, const model::EncodingPreset& preset,
    const fs::path& output, const ClipWindow& window, ffmpeg::CancelSlot& slot)
{
    const double duration = video.metadata ? video.metadata->duration_seconds : 0.0;
    if (duration < PREVIEW_CLIP_SECONDS)
        return Unexpected(err::VideoTooShort { duration, PREVIEW_CLIP_SECONDS });
    std::error_code ec;
    fs::create_directories(output.parent_path(), ec);
    if (ec)
        return Unexpected(app_error_from_io(ec, "cannot create the folder", output.parent_path().native()));
    auto settings = db::load_settings(pool);
    REELMINT_RETURN_IF_ERROR(settings);
    // A forced backend this machine cannot run previews in software, as the conversion itself will run.
    const auto runnable = ffmpeg::runnable_here(model::effective_preset(preset,
        settings->hw_accel_override == model::HwAccelOverride::SoftwareOnly ? model::SoftwareOnly::Yes
                                                                            : model::SoftwareOnly::No,
        settings->forced_hw_backend));
    auto args = ffmpeg::build_ffmpeg_args(
        video, runnable.preset, output, ffmpeg::encode_mode::Clip { window.start_seconds, window.duration_seconds });
    REELMINT_RETURN_IF_ERROR(args);

    // Progress is read as for a job, but with no job and no events it goes nowhere.
    const ffmpeg::ProgressCallback on_progress
        = queue::make_progress_callback(pool, std::nullopt, std::nullopt, window.duration_seconds, 0.0F, 100.0F);
    REELMINT_RETURN_IF_ERROR(
        media_workers().run([&] { return ffmpeg::run_ffmpeg(std::move(*args), on_progress, &slot); }));

    struct stat st { };
    if (::stat(output.c_str(), &st) != 0)
        return Unexpected(err::FfmpegFailed { 0, "preview file not produced" });
    make_private_file(output);
    return {};
}

Result<std::vector<std::vector<std::string>>> sample_runs(const model::Video& video,
    const model::EncodingPreset& preset, const fs::path& sample, const ClipWindow& window, const fs::path& pass_log)
{
    const ffmpeg::encode_mode::Clip clip { window.start_seconds, window.duration_seconds };
    std::vector<std::vector<std::string>> runs;
    // A two-pass conversion runs ffmpeg twice, and its passes differ from a one-run encode (the encoder's default
    // speed, the second pass's analysis read from the first's log): one clip encode, doubled, is not what it costs.
    if (std::holds_alternative<model::quality::TwoPass>(preset.video.quality_mode)) {
        auto first
            = ffmpeg::build_ffmpeg_args(video, preset, sample, ffmpeg::encode_mode::FirstPass { pass_log, clip });
        REELMINT_RETURN_IF_ERROR(first);
        runs.push_back(std::move(*first));
        auto second
            = ffmpeg::build_ffmpeg_args(video, preset, sample, ffmpeg::encode_mode::SecondPass { pass_log, clip });
        REELMINT_RETURN_IF_ERROR(second);
        runs.push_back(std::move(*second));
        return runs;
    }
    auto single = ffmpeg::build_ffmpeg_args(video, preset, sample, clip);
    REELMINT_RETURN_IF_ERROR(single);
    runs.push_back(std::move(*single));
    return runs;
}

Result<SizeEstimate> quick_size_estimate(
    const AppState& state, const Uuid& video_id, const model::EncodingPreset& preset)
{
    if (auto problem = model::validate_encoding_preset(preset))
        return Unexpected(err::InvalidConfig { std::move(*problem) });
    auto video = video_with_metadata(state.pool, video_id);
    REELMINT_RETURN_IF_ERROR(video);
    const double duration = video->metadata->duration_seconds;
    if (!(duration >= MIN_SAMPLE_SECONDS))
        return Unexpected(err::VideoTooShort { duration, MIN_SAMPLE_SECONDS });
    const ClipWindow window = estimate_window(duration, preset.video.codec);

    // The pass log of a two-pass sample lives where a two-pass job keeps its own, and goes with the sample.
    std::optional<queue::FolderGuard> pass_folder;
    fs::path pass_log;
    if (std::holds_alternative<model::quality::TwoPass>(preset.video.quality_mode)) {
        auto folder = queue::create_two_pass_folder(fs::temp_directory_path());
        REELMINT_RETURN_IF_ERROR(folder);
        pass_log = folder->path / queue::kPassLogName;
        pass_folder.emplace(folder->path, std::move(folder->lock));
    }
    const fs::path sample = video_work_file(state.previews_dir, kSizeSampleKind, video_id, ".mp4");
    // Removing the video ends the sample's ffmpeg (each of its runs), and the sample goes as it always does.
    ffmpeg::CancelSlot slot;
    REELMINT_TRY(work, state.video_work->begin(video_id, slot));
    // The preset as sent: the estimate is about the preset, not about this machine's hardware settings.
    auto runs = sample_runs(*video, preset, sample, window, pass_log);
    REELMINT_RETURN_IF_ERROR(runs);
    // Progress is read only for the timing: when each report came and how far the output had got. Each run's
    // clock starts with its ffmpeg and stops when it has ended, so time spent waiting to run is not counted.
    std::vector<SampleTiming> timings;
    const auto timed_run = [&]() -> Result<std::string> {
        Result<std::string> result;
        for (auto& args : *runs) {
            std::vector<ProgressPoint> points;
            const auto started = std::chrono::steady_clock::now();
            const auto since_start = [started] {
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            };
            const ffmpeg::ProgressCallback on_progress = [&points, &since_start](const ffmpeg::FfmpegProgress& p) {
                if (p.out_time_us)
                    points.push_back({ since_start(), static_cast<double>(*p.out_time_us) / 1e6 });
            };
            result = ffmpeg::run_ffmpeg(std::move(args), on_progress, &slot);
            timings.push_back(sample_timing(points, since_start()));
            if (!result)
                break;
        }
        return result;
    };
    // The sample waits its turn on the media workers; its clock starts only when ffmpeg does.
    auto ran = media_workers().run(timed_run);

    std::uint64_t sample_bytes = 0;
    struct stat st { };
    if (::stat(sample.c_str(), &st) == 0 && st.st_size > 0)
        sample_bytes = static_cast<std::uint64_t>(st.st_size);
    std::error_code ignored;
    fs::remove(sample, ignored);

    REELMINT_RETURN_IF_ERROR(ran);
    if (sample_bytes == 0)
        return Unexpected(err::FfmpegFailed { 0, "size estimate produced no output" });

    SizeEstimate estimate;
    estimate.full_duration_seconds
        = video->trim ? larger_of(video->trim->end_seconds - video->trim->start_seconds, 0.0) : duration;
    estimate.estimated_bytes = extrapolate_bytes(estimate.full_duration_seconds, sample_bytes, window.duration_seconds);
    estimate.estimated_mb = static_cast<double>(estimate.estimated_bytes) / 1048576.0;
    estimate.sample_seconds = window.duration_seconds;
    estimate.sample_bytes = sample_bytes;
    SampleTiming timing = combined_timing(timings);
    // A sample of the whole video is the conversion itself: what it took is the answer even when ffmpeg, done
    // within its first report, never said how far it had got.
    if (!(timing.encoded_seconds > 0) && window.start_seconds == 0 && window.duration_seconds >= duration)
        timing.encoded_seconds = window.duration_seconds;
    estimate.sample_wall_seconds = timing.wall_seconds;
    estimate.sample_startup_seconds = timing.startup_seconds;
    estimate.sample_encoded_seconds = timing.encoded_seconds;
    return estimate;
}

} // namespace reelmint::commands
