// The window: one GTK window holding one web view that shows our page and nothing else, with the page's menu cut
// to text editing and a page whose process died loaded again.

#include "core/log.hpp"
#include "core/version.hpp"
#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/gobject_ptr.hpp"

#include <fmt/format.h>

namespace reelmint::shell::gtk {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action
        = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri == nullptr ? "" : uri;
    // The window shows our page and nothing else: not a link, not a dropped file, not a remote site, not an empty
    // page (a window left on about:blank has no way back but a restart). A frame's inline document stays allowed:
    // about:srcdoc can only ever load inside a frame, never as the window's page.
    if (target.starts_with(kStartPrefix) || target == "about:srcdoc")
        return FALSE;
    const auto* impl = static_cast<const App::Impl*>(data);
    log::warn(kTarget, "navigation refused: {}",
        impl->asset_host ? without_token(target, impl->asset_host->token()) : std::string(target));
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

std::string_view action_name(WebKitContextMenuAction action)
{
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        return "cut";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        return "copy";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        return "paste";
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        return "delete";
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        return "select all";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        return "paste as plain text";
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
        return "emoji";
    default:
        return "text input";
    }
}

// The page's menu keeps what edits text (cut, copy, paste, delete, select all, spelling); a browser's own entries
// (back, forward, stop, reload, open or save a link or picture, inspect) have no place in the window. A menu left
// with nothing is not shown.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* entry = items; entry != nullptr; entry = entry->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
        switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
            break;
        default:
            webkit_context_menu_remove(menu, item);
        }
    }
    g_list_free(items);
    // Separators the removals left leading, doubled or trailing go too.
    bool after_separator = true;
    items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* entry = items; entry != nullptr; entry = entry->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
        const bool separator = webkit_context_menu_item_is_separator(item) != FALSE;
        if (separator && after_separator)
            webkit_context_menu_remove(menu, item);
        after_separator = separator;
    }
    g_list_free(items);
    while (GList* last = g_list_last(webkit_context_menu_get_items(menu))) {
        auto* item = static_cast<WebKitContextMenuItem*>(last->data);
        if (webkit_context_menu_item_is_separator(item) == FALSE)
            break;
        webkit_context_menu_remove(menu, item);
    }
    std::string kept;
    for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr; entry = entry->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
        if (webkit_context_menu_item_is_separator(item) == FALSE)
            kept += fmt::format(
                "{}{}", kept.empty() ? "" : ", ", action_name(webkit_context_menu_item_get_stock_action(item)));
    }
    log::debug(kTarget, "context menu: {}", kept.empty() ? "none shown" : kept);
    return kept.empty() ? TRUE : FALSE;
}

const char* termination_text(WebKitWebProcessTerminationReason reason)
{
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "was ended";
    }
    return "ended";
}

// WebKit keeps its own data and cache in folders of ours, never in one named after the program beside them; the
// page's storage lives in memory only, so nothing the page stores outlives the run. No proxy is used.
WebKitWebsiteDataManager* website_data_manager()
{
    const std::string data = (std::filesystem::path(g_get_user_data_dir()) / kAppIdentifier / "webkit").string();
    const std::string cache = (std::filesystem::path(g_get_user_cache_dir()) / kAppIdentifier / "webkit").string();
    auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
        data.c_str(), "base-cache-directory", cache.c_str(), "is-ephemeral", TRUE, nullptr));
    // The web view reaches nothing but this machine (the page's policy admits no remote source), so it never needs
    // a proxy; the desktop's or the environment's proxy (http_proxy) would otherwise be handed the asset host's
    // addresses, this run's token with them, and could not reach 127.0.0.1 anyway.
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    return manager;
}

} // namespace

void App::Impl::page_process_ended(WebKitWebProcessTerminationReason reason)
{
    if (closed || view == nullptr)
        return;
    // A page whose process died shows its last picture and answers nothing: start it again.
    log::error(kTarget, "the page's process {}; loading the page again", termination_text(reason));
    reloading = true;
    const std::string start = std::string(kStartPrefix) + context.window.start_page;
    webkit_web_view_load_uri(view, start.c_str());
}

void App::Impl::open_window()
{
    const GObjectPtr<WebKitWebsiteDataManager> data_manager(website_data_manager());
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager.get());
    if (automation) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started",
            G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                WebKitApplicationInfo* info = webkit_application_info_new();
                webkit_application_info_set_name(info, "Reelmint");
                webkit_application_info_set_version(info, kAppVersionMajor, kAppVersionMinor, kAppVersionPatch);
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                g_signal_connect(session, "create-web-view",
                    G_CALLBACK(+[](WebKitAutomationSession*, gpointer impl) -> WebKitWebView* {
                        return static_cast<App::Impl*>(impl)->view;
                    }),
                    data);
            }),
            this);
    }
    register_schemes(web_context);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    start_asset_host();
    install_bridge(content);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), context.window.title.c_str());
    gtk_window_set_icon_name(GTK_WINDOW(window), std::string(kAppIdentifier).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), context.window.width, context.window.height);
    GdkGeometry limits {};
    limits.min_width = context.window.min_width;
    limits.min_height = context.window.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* impl = static_cast<App::Impl*>(data);
        impl->closed = true;
        impl->view = nullptr;
        impl->window = nullptr;
        // Destroyed by the user, the loop ends here; destroyed on the way out, the loop has ended already.
        if (gtk_main_level() > 0)
            gtk_main_quit();
    }),
        this);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
        content, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* impl = static_cast<App::Impl*>(data);
        if (event == WEBKIT_LOAD_FINISHED && impl->reloading) {
            impl->reloading = false;
            log::info(kTarget, "the page is loaded again");
        }
    }),
        this);
    g_signal_connect(view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
            static_cast<App::Impl*>(data)->page_process_ended(reason);
        }),
        this);
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
        auto* impl = static_cast<App::Impl*>(data);
        if (impl->window != nullptr)
            gtk_widget_destroy(impl->window);
    }),
        this);
    connect_drag_and_drop();

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
}

} // namespace reelmint::shell::gtk
