// The window's own operations, the "shell|<name>" calls: the file dialog, relaunch and the updater. The table at
// the end names them; shell_api/operations.hpp routes a call to its row.

#include "core/log.hpp"
#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell_api/operations.hpp"

#ifdef REELMINT_HAVE_UPDATER
#include "shell/updater/install.hpp"
#include "shell/updater/run_config.hpp"
#endif

#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace reelmint::shell::gtk {

namespace {

std::string system_error_text(int error)
{
    return std::error_code(error, std::system_category()).message();
}

// "*.[mM][pP]4": GTK 3's patterns match case-sensitively.
std::string extension_pattern(std::string_view extension)
{
    std::string pattern = "*.";
    for (const char c : extension) {
        const auto byte = static_cast<unsigned char>(c);
        if (g_ascii_isalpha(static_cast<gchar>(byte)) != 0)
            pattern += fmt::format(
                "[{}{}]", g_ascii_tolower(static_cast<gchar>(byte)), g_ascii_toupper(static_cast<gchar>(byte)));
        else if (c == '*' || c == '?' || c == '[' || c == ']')
            pattern += fmt::format("[{}]", c);
        else
            pattern += c;
    }
    return pattern;
}

std::string paths_result(const std::vector<std::string>& paths, bool multiple)
{
    json::Writer writer;
    if (paths.empty())
        writer.null();
    else if (!multiple)
        writer.string(paths.front());
    else {
        writer.begin_array();
        for (const std::string& path : paths)
            writer.string(path);
        writer.end_array();
    }
    return writer.take();
}

// One open dialog: answered when the user picks or cancels. The dialog's "response" connection owns it.
struct DialogCall {
    App::Impl* impl = nullptr;
    bool multiple = false;
    Responder responder;
};

const bool* find_bool(const json::Value& args, std::string_view key)
{
    const json::Value* value = args.find(key);
    return value == nullptr ? nullptr : value->as_bool();
}

void open_dialog(App::Impl& impl, Invocation invocation)
{
    const json::Value& args = std::get<json::Value>(invocation.payload);
    const bool* multiple = find_bool(args, "multiple");
    const bool* directory = find_bool(args, "directory");
    const json::Value* title = args.find("title");
    const bool pick_folder = directory != nullptr && *directory;
    const std::string title_text = title != nullptr && title->as_string() != nullptr
        ? *title->as_string()
        : (pick_folder ? "Open Folder" : "Open");

    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title_text.c_str(), GTK_WINDOW(impl.window),
        pick_folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple != nullptr && *multiple);
    if (const json::Value* filters = args.find("filters"); filters != nullptr && filters->as_array() != nullptr) {
        for (const json::Value& entry : *filters->as_array()) {
            const json::Value* name = entry.find("name");
            const json::Value* extensions = entry.find("extensions");
            if (extensions == nullptr || extensions->as_array() == nullptr)
                continue;
            GtkFileFilter* filter = gtk_file_filter_new();
            if (name != nullptr && name->as_string() != nullptr)
                gtk_file_filter_set_name(filter, name->as_string()->c_str());
            for (const json::Value& extension : *extensions->as_array())
                if (extension.as_string() != nullptr)
                    gtk_file_filter_add_pattern(filter, extension_pattern(*extension.as_string()).c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter); // takes the floating reference
        }
    }

    connect_owned(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
        DialogCall& call = GLibOwned<DialogCall>::of(data);
        std::vector<std::string> paths;
        if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
            for (GSList* item = files; item != nullptr; item = item->next) {
                paths.emplace_back(static_cast<char*>(item->data));
                g_free(item->data);
            }
            g_slist_free(files);
        }
        std::move(call.responder).resolve(paths_result(paths, call.multiple));
        // The dialog's last reference: it goes once this signal is over, and this call with its connection.
        g_object_unref(native);
    }),
        std::make_unique<DialogCall>(
            DialogCall { &impl, multiple != nullptr && *multiple, std::move(invocation.responder) }));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void relaunch(App::Impl& impl, Invocation invocation)
{
    // The path we were started from, read at start: after an update has replaced the file, /proc/self/exe still
    // names the old one. It is checked now, while the call can still be refused; the new program itself starts
    // only once this one has ended its queue and let go of the data folder (see App::run).
    if (::access(impl.executable.c_str(), X_OK) != 0) {
        const int error = errno;
        std::move(invocation.responder).reject_text(fmt::format("relaunch failed: {}", system_error_text(error)));
        return;
    }
    log::info(kTarget, "relaunch asked: ending this program in order, then starting {}", impl.executable.string());
    impl.relaunch_asked = true;
    // The call is answered by the new page; this one goes away with the window.
    gtk_main_quit();
}

#ifdef REELMINT_HAVE_UPDATER
void check_for_update(App::Impl& impl, Invocation invocation)
{
    impl.owner->spawn([&impl, call = std::move(invocation)]() mutable {
        auto found = updater::check_for_update(updater::config_for_run(impl.automation));
        if (!found) {
            std::move(call.responder).reject(found.error());
            return;
        }
        {
            const std::scoped_lock lock(impl.update_lock);
            impl.checked_release = *found;
        }
        std::move(call.responder).resolve(*found ? updater::release_to_json(**found) : "null");
    });
}

// The release to install: the one the last check found, else what a check finds now (none: nothing is newer).
Result<std::optional<updater::Release>> release_to_install(App::Impl& impl, const updater::Config& config)
{
    {
        const std::scoped_lock lock(impl.update_lock);
        if (impl.checked_release)
            return impl.checked_release;
    }
    return updater::check_for_update(config);
}

Result<void> install_release(App::Impl& impl, const updater::Config& config, const updater::Release& release)
{
    REELMINT_TRY(target, updater::running_executable());
    return updater::download_and_install(config, release, target, [&impl](const updater::DownloadEvent& event) {
        (void)impl.owner->emit("updater-progress", updater::download_event_to_json(event));
    });
}

void download_and_install(App::Impl& impl, Invocation invocation)
{
    impl.owner->spawn([&impl, call = std::move(invocation)]() mutable {
        const updater::Config config = updater::config_for_run(impl.automation);
        const auto release = release_to_install(impl, config);
        if (!release) {
            std::move(call.responder).reject(release.error());
            return;
        }
        if (!*release) {
            std::move(call.responder).reject_text("no newer release to install");
            return;
        }
        if (auto installed = install_release(impl, config, **release); !installed) {
            std::move(call.responder).reject(installed.error());
            return;
        }
        std::move(call.responder).resolve("null");
    });
}
#endif

constexpr auto kOperations = std::to_array<ShellOperation<App::Impl>>({
    { "dialog_open", open_dialog },
    { "relaunch", relaunch },
#ifdef REELMINT_HAVE_UPDATER
    { "updater_check", check_for_update },
    { "updater_download_and_install", download_and_install },
#endif
});

} // namespace

void App::Impl::route_call(Invocation invocation)
{
    route_invocation<App::Impl>(*this, kOperations, invoke, std::move(invocation));
}

} // namespace reelmint::shell::gtk
