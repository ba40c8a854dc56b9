#include "app/asset_scope.hpp"
#include "app/logging.hpp"
#include "app/process.hpp"
#include "app/setup.hpp"
#include "app/shutdown.hpp"
#include "commands/app_state.hpp"
#include "commands/dispatch.hpp"
#include "shell/gtk/window_shell.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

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

[[noreturn]] void run_app()
{
    namespace app = reelmint::app;
    app::init_logging();
    reelmint::shell::gtk::Builder builder;
    builder.setup(app::setup_hook)
        .shutdown(app::shutdown_app)
        .invoke_handler(reelmint::commands::dispatch_command)
        .asset_filter([](reelmint::shell::Shell& shell, const std::filesystem::path& resolved) {
            const auto state = shell.state<reelmint::commands::AppState>();
            return state != nullptr && app::asset_in_scope(*state, resolved);
        });
    AppContext context = build_context();
    auto built = std::move(builder).build(std::move(context));
    if (!built) {
        std::fprintf(stderr, "error while running application: %s\n", built.error().c_str());
        std::exit(1);
    }
    (*built)->run();
}

} // namespace

int main()
{
    reelmint::app::prepare_process();
    run_app();
}
