#include "commands/dispatch.hpp"

#include "commands/app_state.hpp"
#include "commands/args.hpp"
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
#include <memory>
#include <vector>

namespace reelmint::commands {
namespace {

using shell::Reply;

struct Call {
    shell::Shell& shell;
    std::string_view command;
    Arguments args;

    [[nodiscard]] Decoded<std::shared_ptr<AppState>> state() const
    {
        auto state = shell.state<AppState>();
        if (!state)
            return std::unexpected(shell::state_not_registered_text(command));
        return state;
    }
};

Reply refuse(std::string text)
{
    return { Reply::Kind::RejectedText, std::move(text) };
}
Reply failure(const AppError& e)
{
    return { Reply::Kind::Rejected, e.to_json() };
}

Reply answer(const Result<void>& r)
{
    return r ? Reply { Reply::Kind::Resolved, "null" } : failure(r.error());
}

template <typename T, typename Write> Reply answer(const Result<T>& r, Write&& write)
{
    if (!r)
        return failure(r.error());
    json::Writer w;
    write(w, *r);
    return { Reply::Kind::Resolved, w.take() };
}

template <typename T, typename Write> auto list_of(Write&& write)
{
    return [write](json::Writer& w, const std::vector<T>& items) {
        w.begin_array();
        for (const T& item : items)
            write(w, item);
        w.end_array();
    };
}

// Ends the handler with the decoding failure of `expr`, or binds its value.
#define REELMINT_DECODE(name, expr)                                                                                    \
    auto name = (expr);                                                                                                \
    if (!name)                                                                                                         \
        return refuse(std::move(name.error()));

// Videos.
void write_metadata(json::Writer& w, const model::VideoMetadata& m)
{
    model::write_video_metadata(w, m);
}

Reply add_video(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(path, c.args.text("path"));
    shell::Shell& shell = c.shell;
    return answer(commands::add_video(**state, std::move(*path),
                      [&shell](std::move_only_function<void()> task) { shell.spawn(std::move(task)); }),
        [](json::Writer& w, const model::Video& v) { model::write_video(w, v); });
}
Reply remove_video(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(id, c.args.uuid("id"));
    return answer(commands::remove_video(**state, *id));
}
Reply list_videos(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    return answer(commands::list_videos(**state),
        list_of<model::Video>([](json::Writer& w, const model::Video& v) { model::write_video(w, v); }));
}
Reply get_video_metadata(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(id, c.args.uuid("id"));
    return answer(commands::get_video_metadata(**state, *id), write_metadata);
}
Reply refresh_video_metadata(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(id, c.args.uuid("id"));
    return answer(commands::refresh_video_metadata(**state, *id), write_metadata);
}
Reply set_video_trim(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(id, c.args.uuid("id"));
    REELMINT_DECODE(trim, c.args.optional_trim("trim"));
    return answer(commands::set_video_trim(**state, *id, *trim));
}
Reply set_video_skip_preview(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(id, c.args.uuid("id"));
    REELMINT_DECODE(skip, c.args.boolean("skipPreview"));
    return answer(commands::set_video_skip_preview(**state, *id, *skip));
}

// Presets.
Reply list_presets(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    return answer(commands::list_presets(**state),
        list_of<model::EncodingPreset>([](json::Writer& w, const auto& p) { model::write_encoding_preset(w, p); }));
}
Reply get_preset(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(id, c.args.uuid("id"));
    return answer(commands::get_preset(**state, *id),
        [](json::Writer& w, const model::EncodingPreset& p) { model::write_encoding_preset(w, p); });
}
Reply save_preset(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(preset, c.args.preset("preset"));
    return answer(commands::save_preset(**state, std::move(*preset)),
        [](json::Writer& w, const model::EncodingPreset& p) { model::write_encoding_preset(w, p); });
}
Reply delete_preset(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(id, c.args.uuid("id"));
    return answer(commands::delete_preset(**state, *id));
}

// Jobs.
void write_job(json::Writer& w, const model::Job& j)
{
    model::write_job(w, j);
}

Reply create_job(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(video_id, c.args.uuid("videoId"));
    REELMINT_DECODE(preset, c.args.preset("preset"));
    REELMINT_DECODE(output_path, c.args.text("outputPath"));
    return answer(commands::create_job(**state, *video_id, std::move(*preset), std::move(*output_path)), write_job);
}
Reply list_jobs(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    // Written while the rows are read: a long history is never held as records and text at once.
    json::Writer w;
    model::JobArrayWriter jobs(w);
    if (auto read = commands::visit_jobs(**state, [&jobs](const model::Job& j) { jobs.add(j); }); !read)
        return failure(read.error());
    jobs.finish();
    return { Reply::Kind::Resolved, w.take() };
}
Reply get_job(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(id, c.args.uuid("id"));
    return answer(commands::get_job(**state, *id), write_job);
}
Reply cancel_job(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(id, c.args.uuid("id"));
    return answer(commands::cancel_job(**state, *id));
}
Reply requeue_job(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(id, c.args.uuid("id"));
    return answer(commands::requeue_job(**state, *id), write_job);
}
Reply delete_job(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(id, c.args.uuid("id"));
    return answer(commands::delete_job(**state, *id));
}
Reply approve_preview(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(job_id, c.args.uuid("jobId"));
    return answer(commands::approve_preview(**state, *job_id));
}

// Preview and estimate.
Reply generate_preview(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(video_id, c.args.uuid("videoId"));
    REELMINT_DECODE(preset, c.args.preset("preset"));
    REELMINT_DECODE(start_seconds, c.args.optional_number("startSeconds"));
    return answer(commands::generate_preview(**state, *video_id, *preset, *start_seconds),
        [](json::Writer& w, const model::PreviewState& p) { model::write_preview_state(w, p); });
}
Reply quick_size_estimate(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(video_id, c.args.uuid("videoId"));
    REELMINT_DECODE(preset, c.args.preset("preset"));
    return answer(commands::quick_size_estimate(**state, *video_id, *preset), write_size_estimate);
}

// Settings.
Reply get_settings(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    return answer(commands::get_settings(**state), model::write_app_settings);
}
Reply update_settings(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(settings, c.args.settings("settings"));
    return answer(commands::update_settings(**state, std::move(*settings)), model::write_app_settings);
}

// Hardware encoders and files: no state.
Reply detect_hw_accel_cmd(const Call&)
{
    return answer(ffmpeg::detect_hw_accel(),
        [](json::Writer& w, const ffmpeg::HwBackendList& list) { ffmpeg::write_hw_backend_list(w, list); });
}
Reply refresh_hw_accel_cmd(const Call&)
{
    return answer(ffmpeg::refresh_hw_accel(),
        [](json::Writer& w, const ffmpeg::HwBackendList& list) { ffmpeg::write_hw_backend_list(w, list); });
}
Reply open_in_default_app(const Call& c)
{
    REELMINT_DECODE(path, c.args.text("path"));
    return answer(commands::open_in_default_app(*current_opener(), *path));
}
Reply reveal_in_explorer(const Call& c)
{
    REELMINT_DECODE(path, c.args.text("path"));
    return answer(commands::reveal_in_explorer(*current_opener(), *path));
}
Reply delete_output_file(const Call& c)
{
    REELMINT_DECODE(path, c.args.text("path"));
    // Takes no state as far as the page is concerned; the jobs are read only to check that the path is one of
    // their outputs. The state is always registered before the page can call.
    REELMINT_DECODE(state, c.state());
    return answer(commands::delete_output_file((*state)->pool, *path));
}

// Smart actions.
void write_text(json::Writer& w, const std::string& text)
{
    w.string(text);
}

Reply extract_audio(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(video_id, c.args.uuid("videoId"));
    REELMINT_DECODE(params, c.args.extract_audio_params("params"));
    return answer(commands::extract_audio(**state, *video_id, *params), write_text);
}
Reply make_gif(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(video_id, c.args.uuid("videoId"));
    REELMINT_DECODE(params, c.args.make_gif_params("params"));
    return answer(commands::make_gif(**state, *video_id, *params), write_text);
}
Reply change_speed(const Call& c)
{
    REELMINT_DECODE(state, c.state());
    REELMINT_DECODE(video_id, c.args.uuid("videoId"));
    REELMINT_DECODE(params, c.args.speed_change_params("params"));
    return answer(commands::change_speed(**state, *video_id, *params), write_text);
}

// Library: no state.
Reply scan_library_folder(const Call& c)
{
    REELMINT_DECODE(folder, c.args.text("folder"));
    return answer(commands::scan_library_folder(*folder), list_of<LibraryEntry>(write_library_entry));
}

#undef REELMINT_DECODE

struct Command {
    std::string_view name;
    Reply (*handler)(const Call&);
};

constexpr std::array<Command, 31> kCommands { {
    { "add_video", add_video },
    { "remove_video", remove_video },
    { "list_videos", list_videos },
    { "get_video_metadata", get_video_metadata },
    { "refresh_video_metadata", refresh_video_metadata },
    { "set_video_trim", set_video_trim },
    { "set_video_skip_preview", set_video_skip_preview },
    { "list_presets", list_presets },
    { "get_preset", get_preset },
    { "save_preset", save_preset },
    { "delete_preset", delete_preset },
    { "create_job", create_job },
    { "list_jobs", list_jobs },
    { "get_job", get_job },
    { "cancel_job", cancel_job },
    { "requeue_job", requeue_job },
    { "delete_job", delete_job },
    { "approve_preview", approve_preview },
    { "generate_preview", generate_preview },
    { "quick_size_estimate", quick_size_estimate },
    { "get_settings", get_settings },
    { "update_settings", update_settings },
    { "detect_hw_accel_cmd", detect_hw_accel_cmd },
    { "refresh_hw_accel_cmd", refresh_hw_accel_cmd },
    { "open_in_default_app", open_in_default_app },
    { "reveal_in_explorer", reveal_in_explorer },
    { "delete_output_file", delete_output_file },
    { "extract_audio", extract_audio },
    { "make_gif", make_gif },
    { "change_speed", change_speed },
    { "scan_library_folder", scan_library_folder },
} };

constexpr std::array<std::string_view, kCommands.size()> kNames = [] {
    std::array<std::string_view, kCommands.size()> names {};
    for (std::size_t i = 0; i < kCommands.size(); ++i)
        names[i] = kCommands[i].name;
    return names;
}();

} // namespace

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
            reply = command->handler(Call { *call.shell, command->name, Arguments(command->name, call.payload) });
        } catch (const std::exception& e) {
            // Only a failed allocation can get here; the page still gets its answer.
            reply = refuse(fmt::format("command {} failed: {}", command->name, e.what()));
        }
        std::move(call.responder).settle(std::move(reply));
    });
    return true;
}

} // namespace reelmint::commands
