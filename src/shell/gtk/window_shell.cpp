#include "shell/gtk/window_shell.hpp"

#include "core/log.hpp"
#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/main_loop.hpp"

#include <spawn.h>
#include <unistd.h>

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX gives no header for it

namespace reelmint::shell::gtk {

namespace {

// Starts `program` in a session of its own, not as a child that dies with us: the relaunched program outlives
// this one by design.
bool start_detached(const std::filesystem::path& program)
{
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return false;
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::string path = program.string();
    char* const argv[] = { const_cast<char*>(path.c_str()), nullptr };
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
        return false;
    log::info(kTarget, "relaunched as process {}", pid);
    return true;
}

} // namespace

Builder& Builder::setup(SetupHook hook)
{
    m_setup = std::move(hook);
    return *this;
}

Builder& Builder::shutdown(ShutdownHook hook)
{
    m_shutdown = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler)
{
    m_invoke = std::move(handler);
    return *this;
}

Builder& Builder::asset_filter(AssetFilter filter)
{
    m_asset_filter = std::move(filter);
    return *this;
}

std::expected<std::unique_ptr<App>, std::string> Builder::build(AppContext context) &&
{
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        const char* display = std::getenv("DISPLAY");
        return std::unexpected(fmt::format("cannot open the display{}; on a machine without one, run the program "
                                           "under a virtual display: xvfb-run -a <program>",
            display == nullptr ? " (DISPLAY is not set)" : fmt::format(" \"{}\"", display)));
    }
    auto impl = std::make_unique<App::Impl>();
    impl->context = std::move(context);
    impl->setup = std::move(m_setup);
    impl->shutdown = std::move(m_shutdown);
    impl->invoke = std::move(m_invoke);
    impl->asset_filter = std::move(m_asset_filter);
    const char* automation = std::getenv(kAutomationVariable);
    impl->automation = automation != nullptr && std::string_view(automation) == "1";
    std::error_code ec;
    impl->executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    return std::make_unique<App>(std::move(impl));
}

App::App(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
    m_impl->owner = this;
}

App::~App()
{
    clear_states();
}

void App::run()
{
    m_impl->watch_ending_signals();
    m_impl->open_window();
    // The page starts loading first, so WebKit starts its page process while the setup routine runs. No call can
    // arrive before the setup has registered the state: the bridge and the page scheme are served by this thread's
    // loop, which the setup routine blocks until it is done.
    const std::string start = std::string(kStartPrefix) + m_impl->context.window.start_page;
    webkit_web_view_load_uri(m_impl->view, start.c_str());
    if (m_impl->setup) {
        if (auto done = m_impl->setup(*this); !done)
            refuse_start("Reelmint could not start", done.error());
    }
    gtk_main();
    end_in_order();
}

void App::Impl::watch_ending_signals()
{
    if (signals_watched)
        return;
    signals_watched = true;
    // A desktop session that logs out sends SIGTERM; Ctrl+C in a terminal sends SIGINT. Both end in order; one
    // that comes while the setup routine runs is served as soon as a loop runs: the window's, or the dialog that
    // says why the start failed.
    for (const int signal : { SIGTERM, SIGINT })
        on_unix_signal(signal, [this, signal] {
            ending_signal = signal;
            if (refusal_loop != nullptr)
                g_main_loop_quit(refusal_loop);
            else if (gtk_main_level() > 0)
                gtk_main_quit();
        });
}

void App::refuse_start(const std::string& headline, const std::string& message)
{
    Impl& impl = *m_impl;
    std::fprintf(stderr, "error while running application: %s\n", message.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    // The page goes before the dialog shows: nothing of it may run behind a start that failed (its update check
    // included), and the dialog is the one thing on the screen.
    if (impl.window != nullptr) {
        GtkWidget* window = std::exchange(impl.window, nullptr);
        impl.view = nullptr;
        impl.closed = true;
        gtk_widget_destroy(window);
    }
    GtkWidget* dialog = gtk_message_dialog_new(
        nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", valid_utf8(headline).c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", valid_utf8(message).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), impl.context.window.title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    log::info(kTarget, "start refused, told in a dialog: {}", message);

    // The dialog's own loop, which a signal ends as well as the dialog's button: gtk_dialog_run's loop is out of
    // reach of a signal handler.
    impl.refusal_loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect(dialog, "response",
        G_CALLBACK(+[](GtkDialog*, gint, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }),
        impl.refusal_loop);
    impl.watch_ending_signals();
    gtk_widget_show_all(dialog);
    g_main_loop_run(impl.refusal_loop);
    std::fflush(stdout);
    std::fflush(stderr);
    if (impl.ending_signal != 0) {
        // Whoever sent the signal sees the process end by it.
        std::signal(impl.ending_signal, SIG_DFL); // NOLINT(concurrency-mt-unsafe)
        ::raise(impl.ending_signal);
    }
    std::_Exit(1);
}

void App::present_window(const std::string& startup_id)
{
    post_to_main_loop([impl = m_impl.get(), startup_id] {
        if (impl->closed || impl->window == nullptr)
            return;
        // The startup id carries the time of the click that started the second copy: with it the window manager
        // lets this window come forward (and ends the launcher's busy cursor) instead of only flagging it.
        if (!startup_id.empty())
            gtk_window_set_startup_id(GTK_WINDOW(impl->window), startup_id.c_str());
        gtk_window_present(GTK_WINDOW(impl->window));
        log::info(kTarget, "window brought to the front");
    });
}

void App::end_in_order()
{
    Impl& impl = *m_impl;
    // A second SIGTERM or SIGINT while the queue stops ends the process at once.
    std::signal(SIGTERM, SIG_DFL); // NOLINT(concurrency-mt-unsafe): restoring the default is safe from any thread
    std::signal(SIGINT, SIG_DFL); // NOLINT(concurrency-mt-unsafe)
    if (impl.ending_signal != 0)
        log::info(kTarget, "signal {} received: ending in order", impl.ending_signal);
    else if (!impl.relaunch_asked)
        log::info(kTarget, "window closed: ending in order");
    // The window goes first, so nothing is shown while the queue stops and WebKit's helper processes end with it.
    impl.closed = true;
    if (impl.window != nullptr) {
        GtkWidget* window = std::exchange(impl.window, nullptr);
        impl.view = nullptr;
        gtk_widget_destroy(window);
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
    }
    if (impl.shutdown)
        impl.shutdown(*this);
    // The application state goes here: workers joined, the database closed, the data folder's lock released.
    clear_states();

    int status = 0;
    if (impl.relaunch_asked && !start_detached(impl.executable)) {
        log::error(kTarget, "relaunch failed: {} could not be started", impl.executable.string());
        status = 1;
    }
    log::info(kTarget, "ended");
    std::fflush(stdout);
    std::fflush(stderr);
    if (impl.ending_signal != 0) {
        // Whoever sent the signal sees the process end by it, as it would without our handler.
        std::signal(impl.ending_signal, SIG_DFL); // NOLINT(concurrency-mt-unsafe)
        ::raise(impl.ending_signal);
    }
    // The back end's own threads are not unwound: the command tasks still running hold nothing that needs it,
    // and their child processes die with us.
    std::_Exit(status);
}

std::expected<std::filesystem::path, std::string> App::app_data_dir() const
{
    const char* base = g_get_user_data_dir();
    if (base == nullptr || base[0] != '/')
        return std::unexpected(std::string("the user data folder is unknown"));
    return std::filesystem::path(base) / kAppIdentifier;
}

void App::spawn(std::move_only_function<void()> task)
{
    m_impl->pool.post(std::move(task));
}

} // namespace reelmint::shell::gtk
