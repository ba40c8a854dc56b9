#include "app/asset_scope.hpp"
#include "app/logging.hpp"
#include "app/process.hpp"
#include "app/setup.hpp"
#include "app/shutdown.hpp"
#include "app/single_instance.hpp"
#include "commands/app_state.hpp"
#include "commands/dispatch.hpp"
#include "core/private_files.hpp"
#include "shell/gtk/window_shell.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace {

using reelmint::shell::gtk::AppContext;

// Builds the window's context on a thread of its own with an 8 MiB stack, and waits for it.
AppContext build_context()
{
    struct Work {
        std::optional<AppContext> context;
        bool failed = false;
    } work;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::size_t { 8 } * 1024 * 1024);
    pthread_t thread {};
    const int created = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            auto* job = static_cast<Work*>(data);
            pthread_setname_np(pthread_self(), "gen-app-context");
            try {
                namespace gtk = reelmint::shell::gtk;
                job->context.emplace(gtk::build_app_context(
                    gtk::embedded_assets(), gtk::global_script_hashes(), gtk::page_script_hashes()));
            } catch (...) {
                job->failed = true;
            }
            return nullptr;
        },
        &work);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n",
            std::error_code(created, std::system_category()).message().c_str());
        std::abort();
    }
    pthread_join(thread, nullptr);
    if (work.failed || !work.context) {
        std::fputs("the generated application context failed during creation\n", stderr);
        std::exit(101);
    }
    return std::move(*work.context);
}

// How long a second start waits for the program that holds the data folder to answer; that program may itself be
// in the middle of starting.
constexpr std::chrono::seconds kClaimPatience { 10 };

// Takes the data folder before any window opens. When another copy of the program holds it, that copy is asked to
// show its window and this start ends quietly; when it cannot be reached, a dialog says why this start ends.
void claim_or_end(reelmint::shell::gtk::App& window, const std::string& startup_id, reelmint::UniqueFd& claimed)
{
    namespace app = reelmint::app;
    using reelmint::create_private_folder;
    // A folder that cannot be had is the setup routine's to report.
    auto folder = window.app_data_dir();
    if (!folder)
        return;
    if (create_private_folder(*folder))
        return;
    auto claim = app::claim_data_folder(*folder, startup_id, kClaimPatience);
    if (auto* won = std::get_if<app::Claimed>(&claim)) {
        claimed = std::move(won->lock);
        return;
    }
    if (const auto* refused = std::get_if<app::ClaimRefused>(&claim)) {
        // A lock that cannot be taken at all is the data folder's problem, which the setup routine reports with
        // what to do about it; no other copy is running.
        if (refused->folder_unusable)
            return;
        window.refuse_start("Reelmint is already running", refused->message);
    }
    std::fprintf(stderr, "Reelmint is already running with the data folder %s; its window was brought to the front\n",
        folder->c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

[[noreturn]] void run_app()
{
    namespace app = reelmint::app;
    app::init_logging();
    // GTK takes the desktop's startup notification id out of the environment when it starts; a second start hands
    // it to the running copy, whose window then may come forward.
    const char* startup_variable = std::getenv("DESKTOP_STARTUP_ID");
    const std::string startup_id = startup_variable == nullptr ? "" : startup_variable;
    auto claimed = std::make_shared<reelmint::UniqueFd>();
    reelmint::shell::gtk::Builder builder;
    builder
        .setup([claimed](reelmint::shell::Shell& shell) {
            return app::setup_hook_holding(shell, std::exchange(*claimed, reelmint::UniqueFd()));
        })
        .shutdown(app::shutdown_app)
        .invoke_handler(reelmint::commands::dispatch_command)
        .asset_filter([](reelmint::shell::Shell& shell, const std::filesystem::path& resolved, std::uint64_t device,
                          std::uint64_t inode) {
            const auto state = shell.state<reelmint::commands::AppState>();
            return state != nullptr && app::asset_in_scope(*state, resolved, device, inode);
        });
    AppContext context = build_context();
    auto built = std::move(builder).build(std::move(context));
    if (!built) {
        std::fprintf(stderr, "error while running application: %s\n", built.error().c_str());
        std::exit(1);
    }
    claim_or_end(**built, startup_id, *claimed);
    (*built)->run();
}

} // namespace

int main()
{
    reelmint::app::prepare_process();
    run_app();
}
