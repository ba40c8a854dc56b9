/*
 * Holds the table of every command the page can call and routes each invocation to its row.
 * kCommands is built at compile time from row templates, and kTable and kNames are derived from it
 * in the same order for command_table and command_names. dispatch_command finds a row by name and
 * moves the invocation into a task that runs the row and settles the responder. Rows wrapped in
 * long_call go to the shell's long-call queue; every other row is spawned on the shell directly.
 */
#include "commands/dispatch.hpp"

#include "commands/app_state.hpp"
#include "commands/args.hpp"
#include "commands/command_row.hpp"
#include "commands/files.hpp"
#include "commands/jobs.hpp"
#include "commands/library.hpp"
#include "commands/long_calls.hpp"
#include "commands/presets.hpp"
#include "commands/preview.hpp"
#include "commands/settings.hpp"
#include "commands/smart_actions.hpp"
#include "commands/videos.hpp"
#include "core/json.hpp"
#include "ffmpeg/hwaccel.hpp"
#include "model/job.hpp"
#include "model/preset.hpp"
#include "model/settings.hpp"
#include "model/video.hpp"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

namespace reelmint::commands {
namespace {

using rows::arg;
using rows::Command;
using rows::long_call;
using rows::optional_arg;
using rows::refuse;
using rows::row;
using rows::write_list;
using rows::write_text;
using shell::Reply;

// The table. A row names the command, whether and when it needs the state, its body, the writer of its answer and its
// arguments in decoding order.
using K = ArgKind;
// Short aliases keep the rows readable; most rows use kState or kNoState, and only
// delete_output_file spells out StateUse::AfterArguments.
constexpr StateUse kState = StateUse::BeforeArguments;
constexpr StateUse kNoState = StateUse::None;

// The element type is deduced from the initializers, so every row must yield the same Command
// type. This order is the order command_table and command_names report, and dispatch_command takes
// the first row whose name matches, so a repeated name would leave the later row unreachable.
constexpr std::array kCommands {
    // Videos.
    long_call(row<kState, add_video, model::write_video>("add_video", arg<K::Text>("path"))),
    long_call(row<kState, add_videos, write_added_paths>("add_videos", arg<K::TextList>("paths"))),
    row<kState, remove_video>("remove_video", arg<K::Uuid>("id")),
    row<kState, list_videos, write_list<model::Video, model::write_video>>("list_videos"),
    row<kState, get_video_metadata, model::write_video_metadata>("get_video_metadata", arg<K::Uuid>("id")),
    long_call(
        row<kState, refresh_video_metadata, model::write_video_metadata>("refresh_video_metadata", arg<K::Uuid>("id"))),
    row<kState, set_video_trim>("set_video_trim", arg<K::Uuid>("id"), optional_arg<K::Trim>("trim")),
    row<kState, set_video_skip_preview>("set_video_skip_preview", arg<K::Uuid>("id"), arg<K::Boolean>("skipPreview")),
    // Presets.
    row<kState, list_presets, write_list<model::EncodingPreset, model::write_encoding_preset>>("list_presets"),
    row<kState, get_preset, model::write_encoding_preset>("get_preset", arg<K::Uuid>("id")),
    row<kState, save_preset, model::write_encoding_preset>("save_preset", arg<K::Preset>("preset")),
    row<kState, delete_preset>("delete_preset", arg<K::Uuid>("id")),
    // Jobs.
    row<kState, create_job, model::write_job>(
        "create_job", arg<K::Uuid>("videoId"), arg<K::Preset>("preset"), arg<K::Text>("outputPath")),
    row<kState, resolve_output_path, write_text>("resolve_output_path", arg<K::Text>("path")),
    row<kState, list_jobs>("list_jobs", optional_arg<K::Boolean>("table")),
    row<kState, get_job, model::write_job>("get_job", arg<K::Uuid>("id")),
    row<kState, cancel_job>("cancel_job", arg<K::Uuid>("id")),
    row<kState, requeue_job, model::write_job>("requeue_job", arg<K::Uuid>("id")),
    row<kState, delete_job>("delete_job", arg<K::Uuid>("id")),
    row<kState, approve_preview>("approve_preview", arg<K::Uuid>("jobId")),
    row<kState, get_previous_run_start, model::write_optional_timestamp>("get_previous_run_start"),
    // Preview and estimate.
    long_call(row<kState, generate_preview, model::write_preview_state>("generate_preview", arg<K::Uuid>("videoId"),
        arg<K::Preset>("preset"), optional_arg<K::Number>("startSeconds"))),
    long_call(row<kState, quick_size_estimate, write_size_estimate>(
        "quick_size_estimate", arg<K::Uuid>("videoId"), arg<K::Preset>("preset"))),
    // Settings.
    row<kState, get_settings, model::write_app_settings>("get_settings"),
    row<kState, update_settings, model::write_app_settings>("update_settings", arg<K::Settings>("settings")),
    // Hardware encoders and files.
    long_call(row<kNoState, ffmpeg::detect_hw_accel, ffmpeg::write_hw_backend_list>("detect_hw_accel_cmd")),
    long_call(row<kNoState, ffmpeg::refresh_hw_accel, ffmpeg::write_hw_backend_list>("refresh_hw_accel_cmd")),
    row<kNoState, open_in_default_app>("open_in_default_app", arg<K::Text>("path")),
    row<kNoState, reveal_in_explorer>("reveal_in_explorer", arg<K::Text>("path")),
    // Takes no state as far as the page is concerned; the jobs are read only to check that the path is one of their
    // outputs. The state is always registered before the page can call.
    row<StateUse::AfterArguments, delete_output_file>("delete_output_file", arg<K::Text>("path")),
    // Smart actions.
    long_call(row<kState, extract_audio, write_text>(
        "extract_audio", arg<K::Uuid>("videoId"), arg<K::ExtractAudioParams>("params"))),
    long_call(row<kState, make_gif, write_text>("make_gif", arg<K::Uuid>("videoId"), arg<K::MakeGifParams>("params"))),
    long_call(row<kState, change_speed, write_text>(
        "change_speed", arg<K::Uuid>("videoId"), arg<K::SpeedChangeParams>("params"))),
    long_call(row<kState, gif_size_estimate, write_size_estimate>(
        "gif_size_estimate", arg<K::Uuid>("videoId"), arg<K::MakeGifParams>("params"))),
    // Library.
    long_call(row<kNoState, scan_library_folder, write_list<LibraryEntry, write_library_entry>>(
        "scan_library_folder", arg<K::Text>("folder"))),
};

// Each spec's span views only the first argument_count slots of the row's fixed argument array, so
// unused slots never reach the page. For example, get_video_metadata declares one argument and
// gets a span of length 1. The spans point into kCommands, which has static storage, so they stay
// valid for the whole program.
constexpr std::array<CommandSpec, kCommands.size()> kTable = [] {
    std::array<CommandSpec, kCommands.size()> table {};
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        const Command& c = kCommands[i];
        table[i] = { c.name, c.state, std::span(c.arguments).first(c.argument_count) };
    }
    return table;
}();

// Index i here is the same command as index i in kTable.
constexpr std::array<std::string_view, kCommands.size()> kNames = [] {
    std::array<std::string_view, kCommands.size()> names {};
    for (std::size_t i = 0; i < kCommands.size(); ++i)
        names[i] = kCommands[i].name;
    return names;
}();

} // namespace

// A view of the static table; nothing is copied, and it stays valid for the program's lifetime.
std::span<const CommandSpec> command_table() noexcept
{
    return kTable;
}

std::span<const std::string_view> command_names() noexcept
{
    return kNames;
}

// The name is compared by exact string equality, one row at a time in table order.
bool dispatch_command(shell::Invocation& invocation)
{
    const Command* command = nullptr;
    for (const Command& row : kCommands) {
        if (row.name == invocation.command) {
            command = &row;
            break;
        }
    }
    // An unknown name or a missing shell returns before the invocation is moved from, so the
    // caller still holds it whole.
    if (command == nullptr || invocation.shell == nullptr)
        return false;
    shell::Shell& shell = *invocation.shell;
    // The row pointer captured here refers to static storage and outlives the task. The invocation
    // is moved in, and the lambda is mutable so that its responder can be moved out when settling.
    // std::move_only_function accepts the lambda even if the moved invocation cannot be copied.
    std::move_only_function<void()> task = [command, call = std::move(invocation)]() mutable {
        Reply reply;
        try {
            // run receives its own row together with the shell and the raw payload; argument
            // decoding and the body's outcome both come back as a Reply.
            reply = command->run(*command, *call.shell, call.payload);
        } catch (const std::exception& e) {
            // Only a failed allocation can get here; the page still gets its answer.
            reply = refuse(fmt::format("command {} failed: {}", command->name, e.what()));
        }
        // Settling after the try block means the responder is settled once, whether run returned
        // or threw.
        std::move(call.responder).settle(std::move(reply));
    };
    // Long rows wait in the long-call queue, while quick rows are spawned at once and never queue
    // behind them.
    if (command->long_call)
        long_calls_of(shell)->submit(std::move(task));
    else
        shell.spawn(std::move(task));
    // True only means the task was started; the answer reaches the page later through the
    // responder.
    return true;
}

} // namespace reelmint::commands
