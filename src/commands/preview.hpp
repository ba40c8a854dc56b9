#pragma once

// Judging a conversion before running it: a short preview clip to play beside the source, and a size estimate
// from an encoded sample. Both run ffmpeg outside the queue and store nothing.

#include "commands/app_state.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/uuid.hpp"
#include "db/pool.hpp"
#include "ffmpeg/process.hpp"
#include "model/job.hpp"
#include "model/preset.hpp"
#include "model/video.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace reelmint::commands {

inline constexpr double PREVIEW_CLIP_SECONDS = 5.0;
inline constexpr double ESTIMATE_SAMPLE_SECONDS = 10.0;
// A copy runs at the speed of the disk, so ten seconds of it take a moment hardly longer than starting ffmpeg: a
// minute of the video is what tells its speed apart from its start.
inline constexpr double COPY_SAMPLE_SECONDS = 60.0;
// Shorter videos have too little to sample.
inline constexpr double MIN_SAMPLE_SECONDS = 0.1;

struct SizeEstimate {
    std::uint64_t estimated_bytes = 0;
    double estimated_mb = 0;
    double sample_seconds = 0;
    std::uint64_t sample_bytes = 0;
    double full_duration_seconds = 0;
    // How long the sample took, so the page can tell how long the whole conversion will: the wall time from
    // starting ffmpeg to its exit, the part of it that was start-up and finishing rather than steady encoding,
    // and the seconds of source the sample covered (10, or less at the very end of a video). The sample runs
    // ffmpeg as often as the conversion will (both passes of a two-pass preset, each over the same 10 seconds),
    // and the times are those of all its runs together: they stand for the whole conversion as they are.
    double sample_wall_seconds = 0;
    double sample_startup_seconds = 0;
    double sample_encoded_seconds = 0;
    bool operator==(const SizeEstimate&) const = default;
};

// One progress report of a sample run: when it arrived (seconds since ffmpeg was started) and how many seconds of
// output had been written by then.
struct ProgressPoint {
    double at_seconds = 0;
    double output_seconds = 0;
};

struct SampleTiming {
    double startup_seconds = 0;
    double encoded_seconds = 0;
    // The run's wall time, which sample_timing is given and combined_timing adds up.
    double wall_seconds = 0;
    bool operator==(const SampleTiming&) const = default;
};

// Splits a run's wall time into steady encoding and the rest. The steady rate is read in the middle of the run:
// from the first report past a quarter of the output to the report before the last, when those cover at least a
// quarter of it. An encoder starts slowly while its threads fill and ends slowly while it drains them, and in a
// 10-second sample of a fast encode these take a large share, but a whole conversion pays them once. With too few
// reports for that, the rate is read between the first report with output and the last. Whatever the rate does
// not account for is start-up (starting, seeking, filling the encoder's look-ahead) and finishing. A run too short
// for two reports counts as steady throughout.
[[nodiscard]] SampleTiming sample_timing(std::span<const ProgressPoint> points, double wall_seconds) noexcept;

// The timing of a sample made of several ffmpeg runs over the same piece of source, one after the other: their
// start-ups and wall times add up. The seconds covered are the last run's (the one that writes the media); a run
// that could not be timed leaves the whole sample untimed.
[[nodiscard]] SampleTiming combined_timing(std::span<const SampleTiming> runs) noexcept;

void write_size_estimate(json::Writer& w, const SizeEstimate& e);

// Where a clip or sample starts: a tenth into the video, but never so late that 5 seconds no longer fit.
[[nodiscard]] double default_clip_start(double duration_seconds) noexcept;

// Where a preview clip lies in the source and how long it runs.
struct ClipWindow {
    double start_seconds = 0;
    double duration_seconds = 0;
    bool operator==(const ClipWindow&) const = default;
};

// The part of the video a preview shows. A start the caller chose gives 5 seconds from there. Otherwise a
// trimmed video is previewed inside its trim (a tenth into it, as for a whole video, and only as long as the
// trimmed part when that is shorter than 5 seconds), an untrimmed one from default_clip_start.
[[nodiscard]] ClipWindow preview_window(
    double duration_seconds, const std::optional<model::TrimRange>& trim, std::optional<double> start_seconds) noexcept;

// (full ÷ sample seconds) × sample bytes, truncated into 64 bits (negative or NaN gives 0, too large the
// largest value).
[[nodiscard]] std::uint64_t extrapolate_bytes(
    double full_seconds, std::uint64_t sample_bytes, double sample_seconds = ESTIMATE_SAMPLE_SECONDS) noexcept;

// The piece of the video a size-and-time sample encodes: 10 seconds from a tenth in (a minute for a copy), or the
// whole video when it is no longer than that. A video shorter than the sample is its own sample, so its estimate
// is a measurement rather than a guess from the model.
[[nodiscard]] ClipWindow estimate_window(double duration_seconds, model::VideoCodec codec) noexcept;

// A clip of the video (preview_window) in the previews folder, encoded as the preset (with the user's hardware
// settings) would encode it.
[[nodiscard]] Result<model::PreviewState> generate_preview(const AppState& state, const Uuid& video_id,
    const model::EncodingPreset& preset, std::optional<double> start_seconds);
// The second half of generate_preview: renders one clip to `output`, its ffmpeg cancelled through `slot`.
[[nodiscard]] Result<void> render_preview(const db::Pool& pool, const model::Video& video,
    const model::EncodingPreset& preset, const std::filesystem::path& output, const ClipWindow& window,
    ffmpeg::CancelSlot& slot);

// The ffmpeg runs of a size-and-time sample over `window`, in order, writing `sample`: one clip encode, or for a
// two-pass preset the conversion's own two passes over the window with their log at `pass_log`, so that the
// sample takes what the conversion will take per second of source.
[[nodiscard]] Result<std::vector<std::vector<std::string>>> sample_runs(const model::Video& video,
    const model::EncodingPreset& preset, const std::filesystem::path& sample, const ClipWindow& window,
    const std::filesystem::path& pass_log);

// Encodes a 10-second sample with the preset as sent, measures it, deletes it and extrapolates.
[[nodiscard]] Result<SizeEstimate> quick_size_estimate(
    const AppState& state, const Uuid& video_id, const model::EncodingPreset& preset);

} // namespace reelmint::commands
