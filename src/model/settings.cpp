/*
 * Reads and writes application settings as JSON, and reads three parameter records from already
 * parsed command arguments. Reading follows the same table-driven scheme as the preset code: enum
 * name tables and field tables go to json::read_record, and read_hw_backend is borrowed from the
 * preset code for the forced backend. Stored settings text goes through json::read_text. The
 * argument readers use the shared kArgument context and turn a failure into its message through
 * as_text_failure. The writer emits every settings key in field-table order.
 */
#include "model/settings.hpp"

#include "model/field_read.hpp"

#include <array>
#include <utility>

namespace reelmint::model {

namespace {

using detail::EnumNames;
using detail::read_enum_value;
using detail::read_list_of;
using detail::read_nullable;
using detail::set_field;
using json::Presence;
using json::ReadContext;
using json::Value;

// Each name table follows its enum's declaration order, which to_string relies on. For example,
// Theme::System, the default in AppSettings, is index 2 and maps to "system".
constexpr EnumNames<Theme, 3> kThemeNames { { "light", "dark", "system" }, "enum Theme" };
constexpr EnumNames<HwAccelOverride, 2> kHwAccelOverrideNames { { "auto", "softwareOnly" }, "enum HwAccelOverride" };
constexpr EnumNames<UiMode, 2> kUiModeNames { { "queue", "library" }, "enum UiMode" };
constexpr EnumNames<AudioFormat, 3> kAudioFormatNames { { "mp3", "m4a", "wav" }, "enum AudioFormat" };
constexpr EnumNames<ExtractChannels, 3> kExtractChannelsNames { { "source", "mono", "stereo" },
    "enum ExtractChannels" };
constexpr EnumNames<GifQuality, 3> kGifQualityNames { { "standard", "high", "tiny" }, "enum GifQuality" };

// The five required settings come in this order, so the first one missing is the one a failure names.
constexpr std::array<json::Field<AppSettings>, 10> kSettingsFields { {
    { "defaultOutputFolder", Presence::Optional,
        &set_field<&AppSettings::default_output_folder, read_nullable<json::read_string>> },
    { "parallelJobs", Presence::Required, &set_field<&AppSettings::parallel_jobs, json::read_u8> },
    { "theme", Presence::Required, &set_field<&AppSettings::theme, read_enum_value<kThemeNames>> },
    { "hwAccelOverride", Presence::Required,
        &set_field<&AppSettings::hw_accel_override, read_enum_value<kHwAccelOverrideNames>> },
    { "keepPreviewFiles", Presence::Required, &set_field<&AppSettings::keep_preview_files, json::read_bool> },
    { "verboseFfmpegLog", Presence::Required, &set_field<&AppSettings::verbose_ffmpeg_log, json::read_bool> },
    { "forcedHwBackend", Presence::Optional,
        &set_field<&AppSettings::forced_hw_backend, read_nullable<read_hw_backend>> },
    { "skipConvertConfirm", Presence::Defaulted, &set_field<&AppSettings::skip_convert_confirm, json::read_bool> },
    { "uiMode", Presence::Defaulted, &set_field<&AppSettings::ui_mode, read_enum_value<kUiModeNames>> },
    { "libraryFolders", Presence::Defaulted,
        &set_field<&AppSettings::library_folders, read_list_of<json::read_string>> },
} };

// No reader in the three params tables is wrapped in read_nullable, so JSON null is not accepted
// as a value for any params member.
constexpr std::array<json::Field<ExtractAudioParams>, 4> kExtractAudioFields { {
    { "format", Presence::Required, &set_field<&ExtractAudioParams::format, read_enum_value<kAudioFormatNames>> },
    { "bitrateKbps", Presence::Required, &set_field<&ExtractAudioParams::bitrate_kbps, json::read_u32> },
    { "channels", Presence::Required,
        &set_field<&ExtractAudioParams::channels, read_enum_value<kExtractChannelsNames>> },
    { "outputPath", Presence::Required, &set_field<&ExtractAudioParams::output_path, json::read_string> },
} };

constexpr std::array<json::Field<MakeGifParams>, 5> kMakeGifFields { {
    { "width", Presence::Required, &set_field<&MakeGifParams::width, json::read_u32> },
    { "fps", Presence::Required, &set_field<&MakeGifParams::fps, json::read_u32> },
    { "quality", Presence::Required, &set_field<&MakeGifParams::quality, read_enum_value<kGifQualityNames>> },
    { "loopForever", Presence::Required, &set_field<&MakeGifParams::loop_forever, json::read_bool> },
    { "outputPath", Presence::Required, &set_field<&MakeGifParams::output_path, json::read_string> },
} };

constexpr std::array<json::Field<SpeedChangeParams>, 3> kSpeedChangeFields { {
    { "multiplier", Presence::Required, &set_field<&SpeedChangeParams::multiplier, json::read_f64> },
    { "keepAudio", Presence::Required, &set_field<&SpeedChangeParams::keep_audio, json::read_bool> },
    { "outputPath", Presence::Required, &set_field<&SpeedChangeParams::output_path, json::read_string> },
} };

// Collapses a structured read failure to its text, the shape every command-argument reader
// returns. On success the value is moved out of the result.
template <typename T> std::expected<T, std::string> as_text_failure(json::ReadResult<T> r)
{
    if (!r)
        return std::unexpected(r.error().text());
    return std::move(*r);
}

// One context shared by all four argument readers. It marks the input as a command argument rather
// than stored text.
constexpr json::ReadContext kArgument { json::Source::Argument };

} // namespace

// Lookups into the tables above; for example, UiMode::Library maps to "library".
std::string_view to_string(Theme v)
{
    return kThemeNames[v];
}
std::string_view to_string(HwAccelOverride v)
{
    return kHwAccelOverrideNames[v];
}
std::string_view to_string(UiMode v)
{
    return kUiModeNames[v];
}
std::string_view to_string(AudioFormat v)
{
    return kAudioFormatNames[v];
}
std::string_view to_string(ExtractChannels v)
{
    return kExtractChannelsNames[v];
}
std::string_view to_string(GifQuality v)
{
    return kGifQualityNames[v];
}

void write_app_settings(json::Writer& w, const AppSettings& s)
{
    // All ten keys are written in kSettingsFields order, including the three Defaulted ones, so
    // the written text contains every key the reader knows.
    w.begin_object();
    w.key("defaultOutputFolder");
    // An unset folder or backend is written as an explicit null, not left out.
    s.default_output_folder ? w.string(*s.default_output_folder) : w.null();
    w.key("parallelJobs").u64(s.parallel_jobs);
    w.key("theme").string(to_string(s.theme));
    w.key("hwAccelOverride").string(to_string(s.hw_accel_override));
    w.key("keepPreviewFiles").boolean(s.keep_preview_files);
    w.key("verboseFfmpegLog").boolean(s.verbose_ffmpeg_log);
    w.key("forcedHwBackend");
    s.forced_hw_backend ? w.string(to_string(*s.forced_hw_backend)) : w.null();
    w.key("skipConvertConfirm").boolean(s.skip_convert_confirm);
    w.key("uiMode").string(to_string(s.ui_mode));
    // The folder list is always written, as [] when it is empty, and in the vector's order.
    w.key("libraryFolders").begin_array();
    for (const std::string& folder : s.library_folders)
        w.string(folder);
    w.end_array();
    w.end_object();
}

std::string app_settings_to_json(const AppSettings& s)
{
    // Writes into a fresh writer and returns its text.
    json::Writer w;
    write_app_settings(w, s);
    return w.take();
}

json::ReadResult<AppSettings> read_app_settings_value(const json::Value& v, const json::ReadContext& ctx)
{
    // Takes the context as a parameter, so the stored path and the argument path share one field
    // table.
    return json::read_record<AppSettings>(v, "struct AppSettings", kSettingsFields, ctx);
}

std::expected<AppSettings, std::string> read_app_settings(std::string_view text)
{
    // read_text parses the stored text first, then applies read_app_settings_value to the result.
    return json::read_text(text, read_app_settings_value);
}

std::expected<AppSettings, std::string> read_app_settings_arg(const json::Value& v)
{
    return as_text_failure(read_app_settings_value(v, kArgument));
}

std::expected<ExtractAudioParams, std::string> read_extract_audio_params_arg(const json::Value& v)
{
    // The params records have no separate value reader, so read_record is called directly with the
    // argument context.
    return as_text_failure(
        json::read_record<ExtractAudioParams>(v, "struct ExtractAudioParams", kExtractAudioFields, kArgument));
}

std::expected<MakeGifParams, std::string> read_make_gif_params_arg(const json::Value& v)
{
    return as_text_failure(json::read_record<MakeGifParams>(v, "struct MakeGifParams", kMakeGifFields, kArgument));
}

std::expected<SpeedChangeParams, std::string> read_speed_change_params_arg(const json::Value& v)
{
    return as_text_failure(
        json::read_record<SpeedChangeParams>(v, "struct SpeedChangeParams", kSpeedChangeFields, kArgument));
}

} // namespace reelmint::model
