#include "commands/dispatch.hpp"

#include "commands/app_state.hpp"
#include "commands/args.hpp"
#include "commands/command_row.hpp"
#include "commands/files.hpp"
#include "commands/jobs.hpp"
#include "commands/library.hpp"
#include "commands/opener.hpp"
#include "commands/presets.hpp"
#include "commands/preview.hpp"
#include "commands/settings.hpp"
#include "commands/smart_actions.hpp"
#include "commands/videos.hpp"
#include "core/json.hpp"
#include "ffmpeg/hwaccel.hpp"
#include "model/preset.hpp"
#include "model/settings.hpp"
#include "model/video.hpp"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace reelmint::commands {
namespace {

using rows::arg;
using rows::Command;
using rows::optional_arg;
using rows::refuse;
using rows::row;
using shell::Reply;

Reply failure(const AppError& e)
{
    return { Reply::Kind::Rejected, e.to_json() };
}

Reply answer(const Result<void>& r)
{
    return r ? Reply { Reply::Kind::Resolved, "null" } : failure(r.error());
}

// `write` is taken as a function of the result's own type, so an overloaded writer of the model is picked by name.
template <typename T> Reply answer(const Result<T>& r, void (*write)(json::Writer&, const std::type_identity_t<T>&))
{
    if (!r)
        return failure(r.error());
    json::Writer w;
    write(w, *r);
    return { Reply::Kind::Resolved, w.take() };
}

template <typename T, void (*Write)(json::Writer&, const T&)>
void write_list(json::Writer& w, const std::vector<T>& items)
{
    w.begin_array();
    for (const T& item : items)
        Write(w, item);
    w.end_array();
}

void write_text(json::Writer& w, const std::string& text)
{
    w.string(text);
}

void write_optional_time(json::Writer& w, const std::optional<Timestamp>& time)
{
    if (time)
        w.string(time->json_text().view());
    else
        w.null();
}

// Videos.
Reply add_video(shell::Shell& shell, const AppState& state, std::string path)
{
    return answer(
        commands::add_video(
            state, std::move(path), [&shell](std::move_only_function<void()> task) { shell.spawn(std::move(task)); },
            // The page shows the picture as soon as it is there; a lost event only leaves the placeholder until the
            // next list.
            [&shell](const Uuid& id, const std::string& thumbnail) {
                (void)shell.emit(commands::kVideoThumbnailEvent, commands::write_thumbnail_event(id, thumbnail));
            }),
        model::write_video);
}
Reply remove_video(const AppState& state, Uuid id)
{
    return answer(commands::remove_video(state, id));
}
Reply list_videos(const AppState& state)
{
    return answer(commands::list_videos(state), write_list<model::Video, model::write_video>);
}
Reply get_video_metadata(const AppState& state, Uuid id)
{
    return answer(commands::get_video_metadata(state, id), model::write_video_metadata);
}
Reply refresh_video_metadata(const AppState& state, Uuid id)
{
    return answer(commands::refresh_video_metadata(state, id), model::write_video_metadata);
}
Reply set_video_trim(const AppState& state, Uuid id, std::optional<model::TrimRange> trim)
{
    return answer(commands::set_video_trim(state, id, trim));
}
Reply set_video_skip_preview(const AppState& state, Uuid id, bool skip)
{
    return answer(commands::set_video_skip_preview(state, id, skip));
}

// Presets.
Reply list_presets(const AppState& state)
{
    return answer(commands::list_presets(state), write_list<model::EncodingPreset, model::write_encoding_preset>);
}
Reply get_preset(const AppState& state, Uuid id)
{
    return answer(commands::get_preset(state, id), model::write_encoding_preset);
}
Reply save_preset(const AppState& state, model::EncodingPreset preset)
{
    return answer(commands::save_preset(state, std::move(preset)), model::write_encoding_preset);
}
Reply delete_preset(const AppState& state, Uuid id)
{
    return answer(commands::delete_preset(state, id));
}

// Jobs.
Reply create_job(const AppState& state, Uuid video_id, model::EncodingPreset preset, std::string output_path)
{
    return answer(commands::create_job(state, video_id, std::move(preset), std::move(output_path)), model::write_job);
}
Reply resolve_output_path(const AppState& state, std::string path)
{
    return answer(commands::resolve_output_path(state, path), write_text);
}
Reply list_jobs(const AppState& state)
{
    // Written while the rows are read: a long history is never held as records and text at once.
    json::Writer w;
    model::JobArrayWriter jobs(w);
    if (auto read = commands::visit_jobs(state, [&jobs](const model::Job& j) { jobs.add(j); }); !read)
        return failure(read.error());
    jobs.finish();
    return { Reply::Kind::Resolved, w.take() };
}
Reply get_job(const AppState& state, Uuid id)
{
    return answer(commands::get_job(state, id), model::write_job);
}
Reply cancel_job(const AppState& state, Uuid id)
{
    return answer(commands::cancel_job(state, id));
}
Reply requeue_job(const AppState& state, Uuid id)
{
    return answer(commands::requeue_job(state, id), model::write_job);
}
Reply delete_job(const AppState& state, Uuid id)
{
    return answer(commands::delete_job(state, id));
}
Reply approve_preview(const AppState& state, Uuid job_id)
{
    return answer(commands::approve_preview(state, job_id));
}
Reply get_previous_run_start(const AppState& state)
{
    return answer(commands::get_previous_run_start(state), write_optional_time);
}

// Preview and estimate.
Reply generate_preview(
    const AppState& state, Uuid video_id, model::EncodingPreset preset, std::optional<double> start_seconds)
{
    return answer(commands::generate_preview(state, video_id, preset, start_seconds), model::write_preview_state);
}
Reply quick_size_estimate(const AppState& state, Uuid video_id, model::EncodingPreset preset)
{
    return answer(commands::quick_size_estimate(state, video_id, preset), write_size_estimate);
}

// Settings.
Reply get_settings(const AppState& state)
{
    return answer(commands::get_settings(state), model::write_app_settings);
}
Reply update_settings(const AppState& state, model::AppSettings settings)
{
    return answer(commands::update_settings(state, std::move(settings)), model::write_app_settings);
}

// Hardware encoders and files.
Reply detect_hw_accel_cmd()
{
    return answer(ffmpeg::detect_hw_accel(), ffmpeg::write_hw_backend_list);
}
Reply refresh_hw_accel_cmd()
{
    return answer(ffmpeg::refresh_hw_accel(), ffmpeg::write_hw_backend_list);
}
Reply open_in_default_app(std::string path)
{
    return answer(commands::open_in_default_app(*current_opener(), path));
}
Reply reveal_in_explorer(std::string path)
{
    return answer(commands::reveal_in_explorer(*current_opener(), path));
}
Reply delete_output_file(const AppState& state, std::string path)
{
    return answer(commands::delete_output_file(state.pool, path));
}

// Smart actions.
Reply extract_audio(const AppState& state, Uuid video_id, model::ExtractAudioParams params)
{
    return answer(commands::extract_audio(state, video_id, params), write_text);
}
Reply make_gif(const AppState& state, Uuid video_id, model::MakeGifParams params)
{
    return answer(commands::make_gif(state, video_id, params), write_text);
}
Reply gif_size_estimate(const AppState& state, Uuid video_id, model::MakeGifParams params)
{
    return answer(commands::gif_size_estimate(state, video_id, params), write_size_estimate);
}
Reply change_speed(const AppState& state, Uuid video_id, model::SpeedChangeParams params)
{
    return answer(commands::change_speed(state, video_id, params), write_text);
}

// Library.
Reply scan_library_folder(std::string folder)
{
    return answer(commands::scan_library_folder(folder), write_list<LibraryEntry, write_library_entry>);
}

// The table. A row names the command, whether and when it needs the state, and its arguments in decoding order.
using K = ArgKind;
constexpr StateUse kState = StateUse::BeforeArguments;
constexpr StateUse kNoState = StateUse::None;

constexpr std::array kCommands {
    row<kState, add_video>("add_video", arg<K::Text>("path")),
    row<kState, remove_video>("remove_video", arg<K::Uuid>("id")),
    row<kState, list_videos>("list_videos"),
    row<kState, get_video_metadata>("get_video_metadata", arg<K::Uuid>("id")),
    row<kState, refresh_video_metadata>("refresh_video_metadata", arg<K::Uuid>("id")),
    row<kState, set_video_trim>("set_video_trim", arg<K::Uuid>("id"), optional_arg<K::Trim>("trim")),
    row<kState, set_video_skip_preview>("set_video_skip_preview", arg<K::Uuid>("id"), arg<K::Boolean>("skipPreview")),
    row<kState, list_presets>("list_presets"),
    row<kState, get_preset>("get_preset", arg<K::Uuid>("id")),
    row<kState, save_preset>("save_preset", arg<K::Preset>("preset")),
    row<kState, delete_preset>("delete_preset", arg<K::Uuid>("id")),
    row<kState, create_job>(
        "create_job", arg<K::Uuid>("videoId"), arg<K::Preset>("preset"), arg<K::Text>("outputPath")),
    row<kState, resolve_output_path>("resolve_output_path", arg<K::Text>("path")),
    row<kState, list_jobs>("list_jobs"),
    row<kState, get_job>("get_job", arg<K::Uuid>("id")),
    row<kState, cancel_job>("cancel_job", arg<K::Uuid>("id")),
    row<kState, requeue_job>("requeue_job", arg<K::Uuid>("id")),
    row<kState, delete_job>("delete_job", arg<K::Uuid>("id")),
    row<kState, approve_preview>("approve_preview", arg<K::Uuid>("jobId")),
    row<kState, get_previous_run_start>("get_previous_run_start"),
    row<kState, generate_preview>(
        "generate_preview", arg<K::Uuid>("videoId"), arg<K::Preset>("preset"), optional_arg<K::Number>("startSeconds")),
    row<kState, quick_size_estimate>("quick_size_estimate", arg<K::Uuid>("videoId"), arg<K::Preset>("preset")),
    row<kState, get_settings>("get_settings"),
    row<kState, update_settings>("update_settings", arg<K::Settings>("settings")),
    row<kNoState, detect_hw_accel_cmd>("detect_hw_accel_cmd"),
    row<kNoState, refresh_hw_accel_cmd>("refresh_hw_accel_cmd"),
    row<kNoState, open_in_default_app>("open_in_default_app", arg<K::Text>("path")),
    row<kNoState, reveal_in_explorer>("reveal_in_explorer", arg<K::Text>("path")),
    // Takes no state as far as the page is concerned; the jobs are read only to check that the path is one of their
    // outputs. The state is always registered before the page can call.
    row<StateUse::AfterArguments, delete_output_file>("delete_output_file", arg<K::Text>("path")),
    row<kState, extract_audio>("extract_audio", arg<K::Uuid>("videoId"), arg<K::ExtractAudioParams>("params")),
    row<kState, make_gif>("make_gif", arg<K::Uuid>("videoId"), arg<K::MakeGifParams>("params")),
    row<kState, change_speed>("change_speed", arg<K::Uuid>("videoId"), arg<K::SpeedChangeParams>("params")),
    row<kState, gif_size_estimate>("gif_size_estimate", arg<K::Uuid>("videoId"), arg<K::MakeGifParams>("params")),
    row<kNoState, scan_library_folder>("scan_library_folder", arg<K::Text>("folder")),
};

constexpr std::array<CommandSpec, kCommands.size()> kTable = [] {
    std::array<CommandSpec, kCommands.size()> table {};
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        const Command& c = kCommands[i];
        table[i] = { c.name, c.state, std::span(c.arguments).first(c.argument_count) };
    }
    return table;
}();

constexpr std::array<std::string_view, kCommands.size()> kNames = [] {
    std::array<std::string_view, kCommands.size()> names {};
    for (std::size_t i = 0; i < kCommands.size(); ++i)
        names[i] = kCommands[i].name;
    return names;
}();

} // namespace

std::span<const CommandSpec> command_table() noexcept
{
    return kTable;
}

std::span<const std::string_view> command_names() noexcept
{
    return kNames;
}

bool dispatch_command(shell::Invocation& invocation)
{
    const Command* command = nullptr;
    for (const Command& row : kCommands) {
        if (row.name == invocation.command) {
            command = &row;
            break;
        }
    }
    if (command == nullptr || invocation.shell == nullptr)
        return false;
    shell::Shell& shell = *invocation.shell;
    shell.spawn([command, call = std::move(invocation)]() mutable {
        Reply reply;
        try {
            reply = command->run(*command, *call.shell, call.payload);
        } catch (const std::exception& e) {
            // Only a failed allocation can get here; the page still gets its answer.
            reply = refuse(fmt::format("command {} failed: {}", command->name, e.what()));
        }
        std::move(call.responder).settle(std::move(reply));
    });
    return true;
}

} // namespace reelmint::commands
