#pragma once

// One-shot derivations of an added video: its audio track, an animated GIF, a faster or slower copy. Each runs
// its own ffmpeg outside the queue and answers with the output path the page chose.

#include "commands/app_state.hpp"
#include "commands/preview.hpp"
#include "core/error.hpp"
#include "core/uuid.hpp"
#include "model/settings.hpp"
#include "model/video.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace reelmint::commands {

inline constexpr double kSpeedMultiplierMin = 0.01;
inline constexpr double kSpeedMultiplierMax = 64.0;
// The longest piece of a video a GIF size estimate turns into a GIF.
inline constexpr double kGifSampleSeconds = 4.0;

// Creates the folder that `path` names as its parent, with all missing parents.
[[nodiscard]] Result<void> ensure_parent_dir(const std::filesystem::path& path);

// "atempo=..." filters joined by "," whose product is `factor`, each within what one atempo filter takes.
[[nodiscard]] std::string build_atempo_chain(double factor);

// The ffmpeg arguments (without the program) of each action for a probed video.
[[nodiscard]] std::vector<std::string> extract_audio_args(
    const model::Video& video, const model::ExtractAudioParams& params);
[[nodiscard]] std::vector<std::string> make_gif_args(const model::Video& video, const model::MakeGifParams& params);
// What make_gif_args puts between the input and the output path: the frame rate, width and palette filters, the
// loop flag and no audio.
[[nodiscard]] std::vector<std::string> gif_output_args(const model::MakeGifParams& params);
[[nodiscard]] std::vector<std::string> change_speed_args(
    const model::Video& video, const model::SpeedChangeParams& params);
// The multiplier's checks; nothing when it is acceptable.
[[nodiscard]] Result<void> check_speed_multiplier(double multiplier);

[[nodiscard]] Result<std::string> extract_audio(
    const AppState& state, const Uuid& video_id, const model::ExtractAudioParams& params);
[[nodiscard]] Result<std::string> make_gif(
    const AppState& state, const Uuid& video_id, const model::MakeGifParams& params);
[[nodiscard]] Result<std::string> change_speed(
    const AppState& state, const Uuid& video_id, const model::SpeedChangeParams& params);

// The size make_gif would write with these parameters (the output path and loop flag play no part): a GIF of a
// few seconds from the middle of the video's trim, or of the whole video, made in the previews folder, measured,
// deleted and extrapolated frame by frame. A trim of no length estimates 0 without running ffmpeg.
[[nodiscard]] Result<SizeEstimate> gif_size_estimate(
    const AppState& state, const Uuid& video_id, const model::MakeGifParams& params);

} // namespace reelmint::commands
