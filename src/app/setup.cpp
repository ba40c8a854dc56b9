/*
 * Runs the start sequence on a fresh shell: it makes the private data folder, takes or adopts the
 * instance lock, opens and seeds the database, makes the work folders, loads settings, builds the
 * queue, repairs what the last run left, swaps the run marker, starts the dispatch loop and hands
 * an AppState to the shell. The first failing step returns a StartFailure with its kind, path and
 * text. The event-forwarding thread starts last and reads the channel the queue manager was built
 * with. The two hooks turn a failure into the string the shell expects.
 */
#include "app/setup.hpp"

#include "app/instance_lock.hpp"
#include "app/previews_janitor.hpp"
#include "app/run_marker.hpp"
#include "app/single_instance.hpp"
#include "app/start_failure.hpp"
#include "commands/app_state.hpp"
#include "commands/videos.hpp"
#include "core/error.hpp"
#include "core/log.hpp"
#include "core/private_files.hpp"
#include "core/version.hpp"
#include "db/builtin_presets.hpp"
#include "db/database.hpp"
#include "db/repository.hpp"
#include "ffmpeg/locator.hpp"
#include "queue/events.hpp"
#include "queue/manager.hpp"
#include "queue/two_pass_folder.hpp"

#include <pthread.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unordered_set>

namespace reelmint::app {
namespace {

constexpr std::string_view kTarget = "reelmint_lib::app";

using Failure = std::unexpected<StartFailure>;

std::expected<void, StartFailure> create_folder(const std::filesystem::path& path)
{
    // A folder that cannot be made is reported as a data-folder problem, naming the path and the
    // system's reason.
    if (const std::error_code ec = create_private_folder(path))
        return Failure(StartFailure { StartProblem::DataFolder, path,
            fmt::format("cannot create the folder {}: {}", path.string(), os_error_text(ec)) });
    return {};
}

// A failure of the database at `file`, as the person who started the program is told it.
Failure database_failure(const std::filesystem::path& file, const AppError& error)
{
    // database_problem picks the kind of failure from the error itself; the database file is
    // always the path given.
    return Failure(StartFailure { database_problem(error), file, error.message() });
}

// The page side of queue events: whatever the shell's emit says.
class ShellEmitter final : public queue::EventEmitter {
public:
    explicit ShellEmitter(shell::Shell& shell)
        : m_shell(shell)
    {
    }
    Result<void> emit(std::string_view name, std::string json_payload) override
    {
        // A failed emit comes back as an internal error carrying the shell's text.
        auto emitted = m_shell.emit(name, std::move(json_payload));
        if (!emitted)
            return Unexpected(err::Internal { std::move(emitted.error()) });
        return {};
    }

private:
    shell::Shell& m_shell;
};

// The first line of `<tool> -version`, which names the tool's version and little else.
std::string tool_version(const std::filesystem::path& tool)
{
    // Runs the tool with only "-hide_banner -version", at background priority; a start failure or
    // a non-zero exit gives a "version unknown" text instead of an error.
    auto run = run_and_capture({ tool.native(), "-hide_banner", "-version" }, std::nullopt, ChildPriority::Background);
    if (!run)
        return fmt::format("version unknown: {}", run.error().message());
    if (!run->status.success())
        return "version unknown: -version failed";
    std::string_view text = run->out;
    // Without a newline, find gives npos and the whole output is kept.
    return std::string(text.substr(0, text.find('\n')));
}

void log_media_tools()
{
    auto paths = ffmpeg::locate_ffmpeg();
    if (!paths) {
        // Missing tools are only logged here; start-up goes on.
        log::warn(kTarget, "media tools not found: {}", paths.error().message());
        return;
    }
    const ffmpeg::FfmpegPaths& found = paths->get();
    log::info(kTarget, "ffmpeg found at {}: {}", found.ffmpeg.string(), tool_version(found.ffmpeg));
    log::info(kTarget, "ffprobe found at {}: {}", found.ffprobe.string(), tool_version(found.ffprobe));
}

} // namespace

std::expected<void, StartFailure> setup_app(shell::Shell& shell, std::optional<UniqueFd> claimed_lock)
{
    auto app_data_dir = shell.app_data_dir();
    if (!app_data_dir) {
        // Nothing can be stored anywhere: not a failure to report but a broken environment.
        std::fprintf(stderr, "could not resolve app_data_dir: %s\n", app_data_dir.error().c_str());
        // Aborts rather than returning a StartFailure, since a failure needs a folder to name.
        std::abort();
    }
    if (auto made = create_folder(*app_data_dir); !made)
        return made;
    // A data folder an older program made with the umask's modes is closed to other users before anything in it
    // is read or written.
    make_private_tree(*app_data_dir);
    log::info(kTarget, "Reelmint {} starting; data folder {}", kAppVersion, app_data_dir->string());
    // A lock taken before the window opened is adopted; otherwise it is taken now, and a second
    // program finds it held.
    auto instance_lock = claimed_lock ? std::expected<UniqueFd, LockRefusal>(std::move(*claimed_lock))
                                      : lock_data_folder(*app_data_dir);
    if (!instance_lock)
        return Failure(
            StartFailure { instance_lock.error().held_elsewhere ? StartProblem::Other : StartProblem::DataFolder,
                *app_data_dir, std::move(instance_lock.error().message) });

    // Made 0600 before SQLite opens it: SQLite gives its -wal and -shm files the database's own mode. A database
    // that cannot be made here is open_database's to report.
    const std::filesystem::path database = *app_data_dir / db::kDatabaseFileName;
    (void)create_private_file(database);
    auto pool = db::open_database(database);
    if (!pool)
        return database_failure(database, pool.error());
    // Built-in presets are seeded on every start, right after the database opens.
    if (auto seeded = db::seed_builtin_presets(*pool); !seeded)
        return database_failure(database, seeded.error());

    const std::filesystem::path previews_dir = *app_data_dir / "previews";
    const std::filesystem::path thumbnails_dir = *app_data_dir / "thumbnails";
    const std::filesystem::path partial_outputs_dir = *app_data_dir / commands::kPartialOutputsFolder;
    if (auto made = create_folder(previews_dir); !made)
        return made;
    if (auto made = create_folder(thumbnails_dir); !made)
        return made;
    if (auto made = create_folder(partial_outputs_dir); !made)
        return made;

    // Old previews are cleared after the previews folder exists and before anything can make new
    // ones.
    if (const std::uint64_t cleaned = clean_old_previews(previews_dir); cleaned > 0)
        log::info("reelmint_lib", "preview janitor: cleaned {} old files", cleaned);
    // Found once and told once, off the main thread: each version asks the tool itself.
    shell.spawn([] { log_media_tools(); });

    auto settings = db::load_settings(*pool);
    if (!settings)
        return database_failure(database, settings.error());

    // The receiver half of the event channel is kept until the forwarder thread takes it.
    auto [manager, events] = queue::new_queue_manager(*pool, settings->parallel_jobs);
    // Recovery and the clean-ups below all happen before swap_run_marker, as the marker's meaning
    // requires, and before the dispatch loop starts.
    auto recovered = queue::recover_interrupted_jobs(*pool);
    if (!recovered)
        return database_failure(database, recovered.error());
    std::error_code temp_error;
    const auto temp = std::filesystem::temp_directory_path(temp_error);
    // Without a temporary folder, leftover two-pass folders are not looked for this run.
    const auto stale_folders
        = temp_error ? std::vector<std::filesystem::path> {} : queue::remove_stale_two_pass_folders(temp);
    for (const auto& folder : stale_folders)
        log::info(kTarget, "restart recovery: removed the left-over two-pass folder {}", folder.string());
    log::info(kTarget, "restart recovery: {} interrupted job(s) marked failed, {} partial output(s) removed",
        recovered->jobs, recovered->removed_outputs.size());
    for (const auto& file : commands::remove_left_over_outputs(partial_outputs_dir))
        log::info(kTarget, "restart recovery: removed the unfinished output {} of a smart action", file.string());
    // When the videos cannot be read, orphan removal is skipped, so no work file is removed
    // against an incomplete list.
    if (auto videos = db::fetch_videos(*pool)) {
        std::unordered_set<std::string> stored;
        for (const model::Video& video : *videos)
            stored.insert(video.id.to_string());
        for (const auto& file : commands::remove_orphaned_work_files(previews_dir, thumbnails_dir, stored))
            log::info(kTarget, "removed {}, left by a video removed before", file.string());
    }
    if (const std::size_t recorded = commands::record_missing_source_identities(*pool); recorded > 0)
        log::info(kTarget, "recorded which file each of {} video(s) added by an older version is", recorded);
    // Records this run's start; the previous value goes into AppState.
    const std::optional<Timestamp> previous_run_start = swap_run_marker(*app_data_dir, Timestamp::now());

    auto queue_task = std::make_shared<commands::QueueTaskSlot>();
    {
        const std::scoped_lock lock(queue_task->lock);
        queue_task->task.emplace(queue::start_dispatch_loop(manager));
    }

    // Designated initializers give AppState's fields in declaration order; the instance lock moves
    // into the state, so the shell holds it from here on.
    auto state = std::shared_ptr<commands::AppState>(new commands::AppState {
        .instance_lock = std::move(*instance_lock),
        .event_forwarder = std::make_unique<commands::EventForwarder>(),
        .app_data_dir = *app_data_dir,
        .previews_dir = previews_dir,
        .thumbnails_dir = thumbnails_dir,
        .pool = *pool,
        .queue = std::move(manager),
        .queue_task = std::move(queue_task),
        .job_creation = {},
        .previous_run_start = previous_run_start,
        .partial_outputs = commands::PartialOutputs(partial_outputs_dir),
        .late_events = commands::LateEvents(shell),
    });
    // The reference is taken before the state is moved into the shell, since `state` is empty
    // after the move.
    commands::EventForwarder& forwarder = *state->event_forwarder;
    (void)shell.manage(std::move(state));
    // A second start on this folder finds the window through here instead of failing out of sight.
    (void)shell.manage(std::make_shared<PresenceListener>(
        *app_data_dir, [&shell](const std::string& startup_id) { shell.present_window(startup_id); }));

    // Events the loop sends before this thread runs wait in the channel.
    forwarder.thread = std::jthread([&shell, receiver = std::move(events)]() mutable {
        ::pthread_setname_np(::pthread_self(), "event-forward");
        // The emitter is built on the forwarding thread and forwards until forward_queue_events
        // returns.
        ShellEmitter emitter(shell);
        queue::forward_queue_events(emitter, std::move(receiver));
    });
    return {};
}

std::expected<void, std::string> setup_hook(shell::Shell& shell)
{
    // No lock is passed, so setup_app takes the instance lock itself.
    auto done = setup_app(shell);
    if (!done)
        return std::unexpected("setup: " + done.error().detail);
    return {};
}

std::expected<void, std::string> setup_hook_holding(shell::Shell& shell, UniqueFd claimed_lock)
{
    // An empty descriptor, left when claim_or_end took no lock, becomes nullopt, so setup_app then
    // takes the lock itself.
    auto done = setup_app(shell, claimed_lock ? std::optional<UniqueFd>(std::move(claimed_lock)) : std::nullopt);
    if (!done)
        return std::unexpected(explain_start_failure(done.error()));
    return {};
}

} // namespace reelmint::app
