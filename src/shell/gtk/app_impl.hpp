#pragma once

// The window's state, shared by the files that serve one concern each: the bridge (bridge.cpp), the shell
// operations (shell_operations.cpp), page and asset serving (page_serving.cpp), events (events.cpp), drag and drop
// (drag_drop.cpp) and the window itself (window.cpp). Only this folder includes it.

#include "shell/gtk/app_context.hpp"
#include "shell/gtk/asset_host.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/window_shell.hpp"
#include "shell_api/task_pool.hpp"

#ifdef REELMINT_HAVE_UPDATER
#include "shell/updater/updater.hpp"
#endif

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace reelmint::shell::gtk {

inline constexpr std::string_view kTarget = "reelmint_lib::shell";
inline constexpr std::string_view kStartPrefix = "reelmint://app/";

// Threads that open, check and read the files the asset scheme serves, so a slow disk never stalls the window.
inline constexpr std::size_t kAssetThreads = 4;

// A page call's reply handle. Every reference to it is let go on the GTK loop, whichever thread drops its owner (a
// responder settled or dropped on a task's thread): WebKit's objects are not for other threads.
struct ScriptReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const noexcept;
};
using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref>;

// An answer ready for the page, waiting for a script context to be made in.
struct PendingReply {
    ScriptReplyPtr reply;
    std::string text;
};

struct App::Impl {
    App* owner = nullptr;
    AppContext context;
    SetupHook setup;
    ShutdownHook shutdown;
    InvokeHandler invoke;
    AssetFilter asset_filter;
    bool automation = false;
    std::filesystem::path executable;
    TaskPool pool { std::max(4U, std::thread::hardware_concurrency()), shell_pool_threads() };
    TaskPool asset_pool { kAssetThreads };
    // What the top frame's calls begin with (see bridge.cpp).
    std::string seal = random_token();
    std::unique_ptr<AssetHost> asset_host;

    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::atomic<bool> closed = false;
    // Why the loop ended: a signal number, or a relaunch asked by the page; neither means the window closed.
    int ending_signal = 0;
    bool relaunch_asked = false;
    bool signals_watched = false;
    GMainLoop* refusal_loop = nullptr; // the loop of the start-failure dialog while it is shown
    bool reloading = false; // after the page's process died, until the page has loaded again

    // The drag that is over the window now: its URIs are fetched once, when it enters.
    struct Drag {
        GdkDragContext* context = nullptr;
        std::vector<std::string> paths;
        bool received = false;
        bool entered = false;
        bool drop_pending = false;
        guint32 drop_time = 0;
    };
    Drag drag;
    unsigned drag_generation = 0;

#ifdef REELMINT_HAVE_UPDATER
    std::mutex update_lock;
    std::optional<updater::Release> checked_release; // guarded by update_lock
#endif

    // The script context WebKit last handed us a value in, and when (monotonic microseconds). WebKit reads our
    // answers in the context it uses when they come, not in the one they were made in; it lets its context go after
    // a quiet spell and makes a new one on next use. See App::Impl::answer.
    GObjectPtr<JSCContext> script_context;
    gint64 script_context_seen = 0;
    std::vector<PendingReply> waiting_replies; // answers waiting for WebKit's context, in the order given
    bool asking_for_context = false;

    // The bridge (bridge.cpp): the page's calls in, their answers out.
    void install_bridge(WebKitUserContentManager* content);
    void handle_call(JSCValue* value, WebKitScriptMessageReply* reply);
    [[nodiscard]] bool from_our_page() const;
    void answer(PendingReply answer);
    void script_context_in_use(JSCContext* js);
    void send_waiting_replies();
    void ask_for_script_context();

    // The shell's own operations (shell_operations.cpp).
    void route_call(Invocation invocation);

    // Page and asset serving (page_serving.cpp).
    void register_schemes(WebKitWebContext* web_context);
    void start_asset_host();
    void serve_page(WebKitURISchemeRequest* request);
    void serve_asset(WebKitURISchemeRequest* request);
    [[nodiscard]] AssetAnswer answer_asset(
        std::string_view uri, std::string_view method, std::optional<std::string> range_text);

    // Events (events.cpp).
    void deliver_event(const std::string& name, const std::string& payload);

    // Drag and drop (drag_drop.cpp).
    void connect_drag_and_drop();
    void drag_entered(GdkDragContext* drag_context, std::vector<std::string> paths);
    void drag_dropped(GdkDragContext* drag_context, guint32 time);
    void drag_reset();

    // SIGTERM and SIGINT end whichever loop runs: the window's, or the start-failure dialog's.
    void watch_ending_signals();

    // The window (window.cpp).
    void open_window();
    void page_process_ended(WebKitWebProcessTerminationReason reason);
};

// Text that GLib and WebKit take as UTF-8: `text` itself when it is valid, else with its invalid bytes replaced.
[[nodiscard]] std::string valid_utf8(std::string_view text);

} // namespace reelmint::shell::gtk
