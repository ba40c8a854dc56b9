/*
 * Declares the application settings and three command parameter records, along with their JSON
 * name lookups and their read and write entry points.
 */
#pragma once

#include "core/json.hpp"
#include "core/json_read.hpp"
#include "model/preset.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace reelmint::model {

enum class Theme { Light, Dark, System };
enum class HwAccelOverride { Auto, SoftwareOnly };
enum class UiMode { Queue, Library };

// The defaulted operator== compares member by member, including the order of library_folders.
struct AppSettings {
    std::optional<std::string> default_output_folder;
    // Defaults to one parallel job. The value is held as an 8-bit unsigned and written as an
    // unsigned number.
    std::uint8_t parallel_jobs = 1;
    Theme theme = Theme::System;
    HwAccelOverride hw_accel_override = HwAccelOverride::Auto;
    bool keep_preview_files = false;
    bool verbose_ffmpeg_log = false;
    // Uses the same HwBackend enum and reader as presets.
    std::optional<HwBackend> forced_hw_backend;
    bool skip_convert_confirm = false;
    UiMode ui_mode = UiMode::Queue;
    // Folder paths, read and written as a JSON array of strings in this order.
    std::vector<std::string> library_folders;
    bool operator==(const AppSettings&) const = default;
};

enum class AudioFormat { Mp3, M4a, Wav };
enum class ExtractChannels { Source, Mono, Stereo };
enum class GifQuality { Standard, High, Tiny };

// Unlike AppSettings, the params records declare no operator==. settings.cpp has readers for them
// but no writers.
struct ExtractAudioParams {
    AudioFormat format {};
    std::uint32_t bitrate_kbps = 0;
    ExtractChannels channels {};
    std::string output_path;
};

struct MakeGifParams {
    std::uint32_t width = 0;
    std::uint32_t fps = 0;
    GifQuality quality {};
    bool loop_forever = false;
    std::string output_path;
};

struct SpeedChangeParams {
    double multiplier = 0;
    bool keep_audio = false;
    std::string output_path;
};

[[nodiscard]] std::string_view to_string(Theme v);
[[nodiscard]] std::string_view to_string(HwAccelOverride v);
[[nodiscard]] std::string_view to_string(UiMode v);
[[nodiscard]] std::string_view to_string(AudioFormat v);
[[nodiscard]] std::string_view to_string(ExtractChannels v);
[[nodiscard]] std::string_view to_string(GifQuality v);

void write_app_settings(json::Writer& w, const AppSettings& s);
[[nodiscard]] std::string app_settings_to_json(const AppSettings& s);
// The caller chooses the read context, which decides whether input counts as stored text or a
// command argument.
[[nodiscard]] json::ReadResult<AppSettings> read_app_settings_value(const json::Value& v, const json::ReadContext& ctx);
// Stored text.
[[nodiscard]] std::expected<AppSettings, std::string> read_app_settings(std::string_view text);
// Command argument `settings`.
[[nodiscard]] std::expected<AppSettings, std::string> read_app_settings_arg(const json::Value& v);

[[nodiscard]] std::expected<ExtractAudioParams, std::string> read_extract_audio_params_arg(const json::Value& v);
[[nodiscard]] std::expected<MakeGifParams, std::string> read_make_gif_params_arg(const json::Value& v);
[[nodiscard]] std::expected<SpeedChangeParams, std::string> read_speed_change_params_arg(const json::Value& v);

} // namespace reelmint::model
