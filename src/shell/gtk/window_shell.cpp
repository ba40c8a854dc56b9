#include "shell/gtk/window_shell.hpp"

#include "core/log.hpp"
#include "core/version.hpp"
#include "shell/gtk/asset_host.hpp"
#include "shell/gtk/asset_request.hpp"
#include "shell/gtk/bridge_message.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/task_pool.hpp"

#ifdef REELMINT_HAVE_UPDATER
#include "shell/updater/install.hpp"
#include "shell/updater/run_config.hpp"
#include "shell/updater/updater.hpp"
#endif

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX gives no header for it

namespace reelmint::shell::gtk {

namespace {

constexpr std::string_view kTarget = "reelmint_lib::shell";
constexpr std::string_view kStartPrefix = "reelmint://app/";
// A bounded byte range that does not reach the end of the file is read into memory; larger asks get this much and
// say so in Content-Range, as HTTP allows.
constexpr std::uint64_t kMaxRangeInMemory = 16ULL * 1024 * 1024;
// How many picked or dropped paths the asset scheme remembers.
constexpr std::size_t kRecentPathLimit = 4096;
// The largest page call read, in bytes of its text (and UTF-16 units before it is converted): far above any real
// call, far below what would let a page balloon the window process.
constexpr std::size_t kMaxCallBytes = 16ULL * 1024 * 1024;
// Threads that open, check and read the files the asset scheme serves, so a slow disk never stalls the window.
constexpr std::size_t kAssetThreads = 4;

// Run at document start in the top frame only. It tells the page where the asset host serves local files, and the
// page's `ipc` handler there prefixes every call with this run's
// seal. A frame inside the page (a sandboxed one, of origin "null") has its own, unsealed handler, so its calls
// are refused. The handler object is pinned to the window so its sealed postMessage can never be collected away.
constexpr const char* kSealScript = R"((() => {
  if ("@BASE@") Object.defineProperty(window, "__REELMINT_ASSET_BASE__", { value: "@BASE@" });
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  if (!handler) return;
  const send = handler.postMessage.bind(handler);
  const seal = "@SEAL@";
  Object.defineProperty(window, Symbol("reelmint-ipc"), { value: handler });
  Object.defineProperty(handler, "postMessage", {
    value: (message) => send(typeof message === "string" ? seal + message : message),
    writable: false, configurable: false, enumerable: false,
  });
})();)";

// The page's own listener table; the name and payload arrive as arguments, never as script text.
constexpr const char* kEmitScript = "const ipc = window.__REELMINT_IPC__;\n"
                                    "if (ipc && typeof ipc.emit === 'function') ipc.emit(name, payload);";

std::string system_error_text(int error)
{
    return std::error_code(error, std::system_category()).message();
}

std::string valid_utf8(std::string_view text)
{
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return std::string(text);
    const GCharPtr fixed(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    return fixed.get();
}

using Header = HttpHeader;

// Answers a scheme request. The content type goes into the header set as well: setting the headers replaces the
// response's content type.
void respond(WebKitURISchemeRequest* request, guint status, const char* reason, GInputStream* stream, gint64 length,
    std::string_view content_type, const std::vector<Header>& headers)
{
    const GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream, length));
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    const std::string type(content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    SoupMessageHeaders* set = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(set, "Content-Type", type.c_str());
    for (const Header& header : headers)
        soup_message_headers_replace(set, header.name.c_str(), header.value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), set);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void respond_bytes(WebKitURISchemeRequest* request, guint status, const char* reason, std::string body,
    std::string_view content_type, std::vector<Header> headers = {})
{
    auto* owned = new std::string(std::move(body));
    const GBytesPtr bytes(g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, owned));
    const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    respond(request, status, reason, stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get())), content_type,
        headers);
}

void respond_status(WebKitURISchemeRequest* request, guint status, const char* reason, std::vector<Header> headers = {})
{
    respond_bytes(request, status, reason, reason, "text/plain; charset=utf-8", std::move(headers));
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

std::string paths_payload(const std::vector<std::string>& paths)
{
    json::Writer writer;
    writer.begin_object().key("paths").begin_array();
    for (const std::string& path : paths)
        writer.string(path);
    writer.end_array().end_object();
    return writer.take();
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

} // namespace

struct App::Impl {
    App* owner = nullptr;
    AppContext context;
    SetupHook setup;
    ShutdownHook shutdown;
    InvokeHandler invoke;
    AssetFilter asset_filter;
    bool automation = false;
    std::filesystem::path executable;
    TaskPool pool { std::max(4U, std::thread::hardware_concurrency()) };
    TaskPool asset_pool { kAssetThreads };
    // What the top frame's calls begin with (see kSealScript).
    std::string seal = random_token();
    std::unique_ptr<AssetHost> asset_host;

    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::atomic<bool> closed = false;
    // Why the loop ended: a signal number, or a relaunch asked by the page; neither means the window closed.
    int ending_signal = 0;
    bool relaunch_asked = false;

    std::mutex recent_lock;
    std::deque<std::string> recent_order; // guarded by recent_lock
    std::unordered_set<std::string> recent; // guarded by recent_lock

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

    void remember_paths(const std::vector<std::string>& paths);
    [[nodiscard]] bool recently_given(const std::string& resolved);

    void open_window();
    void deliver_event(const std::string& name, const std::string& payload);
    void handle_call(JSCValue* value, WebKitScriptMessageReply* reply);
    void shell_operation(Invocation invocation);
    void open_dialog(Invocation invocation);
    void relaunch(Invocation invocation);
    void serve_page(WebKitURISchemeRequest* request);
    void serve_asset(WebKitURISchemeRequest* request);
    [[nodiscard]] AssetAnswer answer_asset(
        std::string_view uri, std::string_view method, std::optional<std::string> range_text);
    [[nodiscard]] bool from_our_page() const;
    void page_process_ended(WebKitWebProcessTerminationReason reason);
    bool reloading = false; // after the page's process died, until the page has loaded again

    void drag_entered(GdkDragContext* drag_context, std::vector<std::string> paths);
    void drag_dropped(GdkDragContext* drag_context, guint32 time);
    void drag_reset();
};

void App::Impl::remember_paths(const std::vector<std::string>& paths)
{
    const std::scoped_lock lock(recent_lock);
    for (const std::string& path : paths) {
        std::array<char, PATH_MAX> buffer {};
        if (::realpath(path.c_str(), buffer.data()) == nullptr)
            continue;
        std::string resolved(buffer.data());
        if (!recent.insert(resolved).second)
            continue;
        recent_order.push_back(std::move(resolved));
        if (recent_order.size() > kRecentPathLimit) {
            recent.erase(recent_order.front());
            recent_order.pop_front();
        }
    }
}

bool App::Impl::recently_given(const std::string& resolved)
{
    const std::scoped_lock lock(recent_lock);
    return recent.contains(resolved);
}

bool App::Impl::from_our_page() const
{
    const char* uri = view == nullptr ? nullptr : webkit_web_view_get_uri(view);
    return uri != nullptr && std::string_view(uri).starts_with(kStartPrefix);
}

// ----- invoke bridge -----

namespace {

struct PendingReply {
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* js = nullptr;
    std::string text;
};

gboolean deliver_reply(gpointer data)
{
    std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
    const GObjectPtr<JSCValue> value(jsc_value_new_string(pending->js, valid_utf8(pending->text).c_str()));
    webkit_script_message_reply_return_value(pending->reply, value.get());
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->js);
    return G_SOURCE_REMOVE;
}

// The responder of one page call: whichever thread settles it, the answer goes back on the GTK loop.
Responder responder_for(WebKitScriptMessageReply* reply, JSCContext* js)
{
    auto* pending = new PendingReply { webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(js)), {} };
    return Responder([pending](Reply answer) mutable {
        pending->text = reply_envelope(answer);
        g_idle_add(deliver_reply, std::exchange(pending, nullptr));
    });
}

} // namespace

namespace {

// The length of a JavaScript string in UTF-16 units, asked of the engine so an oversized call is refused before
// its text is copied. The measuring function is made once per script context.
std::optional<double> js_string_length(JSCValue* value)
{
    JSCContext* js = jsc_value_get_context(value);
    static constexpr const char* kKey = "reelmint-string-length";
    auto* measure = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(js), kKey));
    if (measure == nullptr) {
        measure = jsc_context_evaluate(js, "(text) => text.length", -1);
        if (measure == nullptr || !jsc_value_is_function(measure)) {
            if (measure != nullptr)
                g_object_unref(measure);
            return std::nullopt;
        }
        g_object_set_data_full(G_OBJECT(js), kKey, measure, g_object_unref);
    }
    const GObjectPtr<JSCValue> length(jsc_value_function_call(measure, JSC_TYPE_VALUE, value, G_TYPE_NONE));
    if (!length || !jsc_value_is_number(length.get()))
        return std::nullopt;
    return jsc_value_to_double(length.get());
}

std::string too_large_text()
{
    return fmt::format("page call refused: its text is larger than {} MiB", kMaxCallBytes / (1024 * 1024));
}

} // namespace

void App::Impl::handle_call(JSCValue* value, WebKitScriptMessageReply* reply)
{
    Responder responder = responder_for(reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) {
        std::move(responder).reject_text("invalid page call: expected the call's JSON text");
        return;
    }
    if (const auto units = js_string_length(value); !units || *units > static_cast<double>(kMaxCallBytes)) {
        std::move(responder).reject_text(too_large_text());
        return;
    }
    // The text as bytes with its length, so a NUL inside it is read (and refused by the JSON reader), not taken
    // for the end.
    const GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
    gsize size = 0;
    const auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
    std::string_view text = data == nullptr ? std::string_view() : std::string_view(data, size);
    if (text.size() > kMaxCallBytes + seal.size()) {
        std::move(responder).reject_text(too_large_text());
        return;
    }
    if (!text.starts_with(seal) || !from_our_page()) {
        std::move(responder).reject_text("calls are accepted only from the application's own page");
        return;
    }
    text.remove_prefix(seal.size());
    auto call = parse_page_call(text);
    if (!call) {
        std::move(responder).reject_text(std::move(call.error()));
        return;
    }
    Invocation invocation { owner, std::move(call->command), std::move(call->args), std::move(responder) };
    if (invocation.command.starts_with("shell|")) {
        shell_operation(std::move(invocation));
        return;
    }
    if (!invoke || !invoke(invocation))
        std::move(invocation.responder).reject_text(command_not_found_text(invocation.command));
}

void App::Impl::shell_operation(Invocation invocation)
{
    const std::string_view operation = std::string_view(invocation.command).substr(6);
    if (operation == "dialog_open") {
        open_dialog(std::move(invocation));
        return;
    }
    if (operation == "relaunch") {
        relaunch(std::move(invocation));
        return;
    }
#ifdef REELMINT_HAVE_UPDATER
    if (operation == "updater_check") {
        owner->spawn([this, call = std::move(invocation)]() mutable {
            auto found = updater::check_for_update(updater::config_for_run(automation));
            if (!found) {
                std::move(call.responder).reject(found.error());
                return;
            }
            {
                const std::scoped_lock lock(update_lock);
                checked_release = *found;
            }
            std::move(call.responder).resolve(*found ? updater::release_to_json(**found) : "null");
        });
        return;
    }
    if (operation == "updater_download_and_install") {
        owner->spawn([this, call = std::move(invocation)]() mutable {
            const updater::Config config = updater::config_for_run(automation);
            std::optional<updater::Release> release;
            {
                const std::scoped_lock lock(update_lock);
                release = checked_release;
            }
            if (!release) {
                auto found = updater::check_for_update(config);
                if (!found) {
                    std::move(call.responder).reject(found.error());
                    return;
                }
                release = *found;
            }
            if (!release) {
                std::move(call.responder).reject_text("no newer release to install");
                return;
            }
            auto target = updater::running_executable();
            if (!target) {
                std::move(call.responder).reject(target.error());
                return;
            }
            auto installed
                = updater::download_and_install(config, *release, *target, [this](const updater::DownloadEvent& event) {
                      (void)owner->emit("updater-progress", updater::download_event_to_json(event));
                  });
            if (!installed) {
                std::move(call.responder).reject(installed.error());
                return;
            }
            std::move(call.responder).resolve("null");
        });
        return;
    }
#endif
    std::move(invocation.responder).reject_text(fmt::format("shell operation {} is not available", operation));
}

// ----- shell operations -----

namespace {

struct DialogCall {
    App::Impl* impl = nullptr;
    GtkFileChooserNative* dialog = nullptr;
    bool multiple = false;
    Responder responder;
};

const bool* find_bool(const json::Value& args, std::string_view key)
{
    const json::Value* value = args.find(key);
    return value == nullptr ? nullptr : value->as_bool();
}

} // namespace

void App::Impl::open_dialog(Invocation invocation)
{
    const json::Value& args = std::get<json::Value>(invocation.payload);
    const bool* multiple = find_bool(args, "multiple");
    const bool* directory = find_bool(args, "directory");
    const json::Value* title = args.find("title");
    const bool pick_folder = directory != nullptr && *directory;
    const std::string title_text = title != nullptr && title->as_string() != nullptr
        ? *title->as_string()
        : (pick_folder ? "Open Folder" : "Open");

    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title_text.c_str(), GTK_WINDOW(window),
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

    auto* call = new DialogCall { this, dialog, multiple != nullptr && *multiple, std::move(invocation.responder) };
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
        std::unique_ptr<DialogCall> done(static_cast<DialogCall*>(data));
        std::vector<std::string> paths;
        if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
            for (GSList* item = files; item != nullptr; item = item->next) {
                paths.emplace_back(static_cast<char*>(item->data));
                g_free(item->data);
            }
            g_slist_free(files);
        }
        done->impl->remember_paths(paths);
        std::move(done->responder).resolve(paths_result(paths, done->multiple));
        g_object_unref(done->dialog);
    }),
        call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void App::Impl::relaunch(Invocation invocation)
{
    // The path we were started from, read at start: after an update has replaced the file, /proc/self/exe still
    // names the old one. It is checked now, while the call can still be refused; the new program itself starts
    // only once this one has ended its queue and let go of the data folder (see App::run).
    if (::access(executable.c_str(), X_OK) != 0) {
        const int error = errno;
        std::move(invocation.responder).reject_text(fmt::format("relaunch failed: {}", system_error_text(error)));
        return;
    }
    log::info(kTarget, "relaunch asked: ending this program in order, then starting {}", executable.string());
    relaunch_asked = true;
    // The call is answered by the new page; this one goes away with the window.
    gtk_main_quit();
}

// ----- schemes -----

void App::Impl::serve_page(WebKitURISchemeRequest* request)
{
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri.starts_with(kStartPrefix)) {
        respond_status(request, 404, "Not Found");
        return;
    }
    std::string path = "/" + std::string(uri.substr(kStartPrefix.size()));
    path = path.substr(0, path.find_first_of("?#"));
    if (path == "/")
        path = "/index.html";
    const auto found = context.assets.find(path);
    if (found == context.assets.end()) {
        respond_status(request, 404, "Not Found");
        return;
    }
    auto bytes = brotli_decompress(found->second.brotli);
    if (!bytes) {
        log::error(kTarget, "embedded asset {} is damaged: {}", path, bytes.error().message());
        respond_status(request, 500, "Internal Server Error");
        return;
    }
    std::vector<Header> headers;
    if (found->second.content_type.starts_with("text/html")) {
        const auto policy = context.page_policies.find(path);
        const std::string& base_policy
            = policy == context.page_policies.end() ? context.default_policy : policy->second;
        headers.push_back({ "Content-Security-Policy",
            asset_host ? with_asset_origin(base_policy, asset_host->origin()) : base_policy });
    }
    respond_bytes(request, 200, "OK", std::move(*bytes), found->second.content_type, std::move(headers));
}

namespace {

AssetAnswer status_answer(guint status, const char* reason, std::vector<Header> headers)
{
    AssetAnswer answer;
    answer.status = status;
    answer.reason = reason;
    answer.headers = std::move(headers);
    answer.body = reason;
    return answer;
}

// The path an open descriptor names now, or "" when the kernel cannot say.
std::string descriptor_path(int fd)
{
    std::array<char, PATH_MAX> buffer {};
    const std::string link = fmt::format("/proc/self/fd/{}", fd);
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
    return length <= 0 ? std::string() : std::string(buffer.data(), static_cast<std::size_t>(length));
}

} // namespace

void App::Impl::serve_asset(WebKitURISchemeRequest* request)
{
    const char* method_text = webkit_uri_scheme_request_get_http_method(request);
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* range_text
        = request_headers == nullptr ? nullptr : soup_message_headers_get_one(request_headers, "Range");
    struct Pending {
        WebKitURISchemeRequest* request;
        AssetAnswer answer;
        GObjectPtr<GInputStream> stream;
    };
    auto* pending = new Pending { WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), {}, nullptr };
    asset_pool.post([this, pending, uri = std::string(webkit_uri_scheme_request_get_uri(request)),
                        method = std::string(method_text == nullptr ? "GET" : method_text),
                        range = range_text == nullptr ? std::optional<std::string>()
                                                      : std::optional<std::string>(range_text)]() mutable {
        pending->answer = answer_asset(uri, method, std::move(range));
        if (AssetAnswer& answer = pending->answer; answer.file) {
            // A file stream (not a descriptor stream) has its reads done on GLib's worker threads, never on the
            // GTK loop; it opens the very file that was checked, through the descriptor's own name.
            const GObjectPtr<GFile> opened(
                g_file_new_for_path(fmt::format("/proc/self/fd/{}", answer.file->fd).c_str()));
            GObjectPtr<GFileInputStream> stream(g_file_read(opened.get(), nullptr, nullptr));
            if (stream
                && (answer.offset == 0
                    || g_seekable_seek(
                        G_SEEKABLE(stream.get()), static_cast<goffset>(answer.offset), G_SEEK_SET, nullptr, nullptr)))
                pending->stream.reset(G_INPUT_STREAM(stream.release()));
            else
                answer = status_answer(500, "Internal Server Error", {});
            answer.file.reset();
        }
        // WebKit is told on its own thread.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* done = static_cast<Pending*>(data);
                AssetAnswer& answer = done->answer;
                if (done->stream)
                    respond(done->request, answer.status, answer.reason.c_str(), done->stream.get(),
                        static_cast<gint64>(answer.length), answer.content_type, answer.headers);
                else
                    respond_bytes(done->request, answer.status, answer.reason.c_str(), std::move(answer.body),
                        answer.content_type, std::move(answer.headers));
                return G_SOURCE_REMOVE;
            },
            pending,
            [](gpointer data) {
                auto* done = static_cast<Pending*>(data);
                g_object_unref(done->request);
                delete done;
            });
    });
}

AssetAnswer App::Impl::answer_asset(
    std::string_view uri, std::string_view method, std::optional<std::string> range_text)
{
    const std::vector<Header> cors { { "Access-Control-Allow-Origin", std::string(kPageOrigin) },
        { "Access-Control-Expose-Headers", "Content-Length, Content-Range, Accept-Ranges" } };
    if (method == "OPTIONS") {
        // A fetch with a Range header from the page asks first.
        auto headers = cors;
        headers.push_back({ "Access-Control-Allow-Methods", "GET, HEAD" });
        headers.push_back({ "Access-Control-Allow-Headers", "Range" });
        AssetAnswer answer = status_answer(204, "No Content", std::move(headers));
        answer.body.clear();
        return answer;
    }
    if (method != "GET" && method != "HEAD") {
        auto headers = cors;
        headers.push_back({ "Allow", "GET, HEAD" });
        return status_answer(405, "Method Not Allowed", std::move(headers));
    }
    const auto requested = asset_url_path(uri);
    if (!requested)
        return status_answer(400, "Bad Request", cors);
    std::array<char, PATH_MAX> buffer {};
    if (::realpath(requested->c_str(), buffer.data()) == nullptr)
        return status_answer(404, "Not Found", cors);
    const std::string resolved(buffer.data());
    // The file is opened by its resolved path without following a link, and the open file must still be at that
    // path: a link put in place of the file or of a folder above it after the check is never followed.
    auto file = std::make_shared<OpenFile>(::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info { };
    if (file->fd < 0 || ::fstat(file->fd, &info) != 0 || !S_ISREG(info.st_mode))
        return status_answer(404, "Not Found", cors);
    if (descriptor_path(file->fd) != resolved
        || (!recently_given(resolved) && !(asset_filter && asset_filter(*owner, resolved)))) {
        log::warn(kTarget, "asset request refused: {}", *requested);
        return status_answer(403, "Forbidden", cors);
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);

    AssetAnswer answer;
    gboolean uncertain = FALSE;
    const GCharPtr guessed(g_content_type_guess(resolved.c_str(), nullptr, 0, &uncertain));
    const GCharPtr mime(g_content_type_get_mime_type(guessed.get()));
    answer.content_type = mime ? mime.get() : "application/octet-stream";

    const RangeAnswer asked = answer_range(range_text, size);
    answer.headers = cors;
    answer.headers.push_back({ "Accept-Ranges", "bytes" });
    if (std::holds_alternative<Unsatisfiable>(asked)) {
        answer.headers.push_back({ "Content-Range", fmt::format("bytes */{}", size) });
        return status_answer(416, "Range Not Satisfiable", std::move(answer.headers));
    }
    ByteRange range { 0, size == 0 ? 0 : size - 1 };
    const bool partial = std::holds_alternative<ByteRange>(asked);
    if (partial) {
        range = std::get<ByteRange>(asked);
        if (range.last != size - 1)
            range.last = std::min(range.last, range.first + kMaxRangeInMemory - 1);
        answer.headers.push_back({ "Content-Range", fmt::format("bytes {}-{}/{}", range.first, range.last, size) });
    }
    const std::uint64_t length = size == 0 ? 0 : range.last - range.first + 1;
    answer.headers.push_back({ "Content-Length", std::to_string(length) });
    answer.status = partial ? 206 : 200;
    answer.reason = partial ? "Partial Content" : "OK";

    if (method == "HEAD")
        return answer;
    if (range.last + 1 == size || size == 0) {
        // To the end of the file: sent as it is read, so a long video is never held in memory.
        answer.file = std::move(file);
        answer.offset = range.first;
        answer.length = length;
        return answer;
    }
    answer.body.assign(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got
            = ::pread(file->fd, answer.body.data() + done, length - done, static_cast<off_t>(range.first + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    if (done != length)
        return status_answer(500, "Internal Server Error", cors);
    return answer;
}

// ----- events -----

void App::Impl::deliver_event(const std::string& name, const std::string& payload)
{
    if (view == nullptr)
        return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "name", "s", valid_utf8(name).c_str());
    g_variant_dict_insert(&arguments, "payload", "s", valid_utf8(payload).c_str());
    webkit_web_view_call_async_javascript_function(
        view, kEmitScript, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// ----- drag and drop -----

namespace {

GdkAtom uri_list_atom()
{
    return gdk_atom_intern_static_string("text/uri-list");
}

bool offers_uris(GdkDragContext* context)
{
    for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next)
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom())
            return true;
    return false;
}

std::vector<std::string> paths_from_selection(GtkSelectionData* selection)
{
    std::vector<std::string> paths;
    const GStrvPtr uris(gtk_selection_data_get_uris(selection));
    if (!uris)
        return paths;
    for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
        const GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
        if (path && g_path_is_absolute(path.get()))
            paths.emplace_back(path.get());
    }
    return paths;
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data)
{
    auto* impl = static_cast<App::Impl*>(data);
    if (!offers_uris(context))
        return FALSE; // text dragged inside the page stays WebKit's
    if (impl->drag.context != context) {
        impl->drag_reset();
        impl->drag.context = context;
        gtk_drag_get_data(widget, context, uri_list_atom(), time);
    }
    ++impl->drag_generation; // a motion after a leave means the drag came back
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void on_drag_data_received(
    GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint, gpointer data)
{
    auto* impl = static_cast<App::Impl*>(data);
    if (impl->drag.context != context)
        return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    if (impl->drag.received)
        return;
    impl->drag_entered(context, paths_from_selection(selection));
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data)
{
    auto* impl = static_cast<App::Impl*>(data);
    if (impl->drag.context != context)
        return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends a leave just before every drop: only a leave that no drop follows is the drag going away.
    struct Pending {
        App::Impl* impl;
        unsigned generation;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer pending_data) -> gboolean {
            const auto* pending = static_cast<Pending*>(pending_data);
            App::Impl* owner = pending->impl;
            if (owner->drag.context != nullptr && pending->generation == owner->drag_generation
                && !owner->drag.drop_pending) {
                const bool entered = owner->drag.entered;
                owner->drag_reset();
                if (entered)
                    (void)owner->owner->emit("drag-leave", "null");
            }
            return G_SOURCE_REMOVE;
        },
        new Pending { impl, impl->drag_generation }, [](gpointer pending) { delete static_cast<Pending*>(pending); });
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data)
{
    auto* impl = static_cast<App::Impl*>(data);
    if (impl->drag.context != context || !offers_uris(context))
        return FALSE;
    impl->drag_dropped(context, time);
    return TRUE;
}

} // namespace

void App::Impl::drag_entered(GdkDragContext* drag_context, std::vector<std::string> paths)
{
    drag.received = true;
    drag.paths = std::move(paths);
    if (!drag.entered) {
        drag.entered = true;
        (void)owner->emit("drag-enter", paths_payload(drag.paths));
    }
    if (drag.drop_pending)
        drag_dropped(drag_context, drag.drop_time);
}

void App::Impl::drag_dropped(GdkDragContext* drag_context, guint32 time)
{
    ++drag_generation; // cancels the leave GTK sent before the drop
    if (!drag.received) {
        drag.drop_pending = true;
        drag.drop_time = time;
        return;
    }
    const std::vector<std::string> paths = std::move(drag.paths);
    remember_paths(paths);
    gtk_drag_finish(drag_context, !paths.empty(), FALSE, time);
    drag_reset();
    (void)owner->emit("drag-drop", paths_payload(paths));
}

void App::Impl::drag_reset()
{
    drag = Drag {};
}

// ----- the window -----

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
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
    // The window shows our page and nothing else: not a link, not a dropped file, not a remote site.
    if (target.starts_with(kStartPrefix) || target == "about:blank" || target == "about:srcdoc")
        return FALSE;
    log::warn(kTarget, "navigation refused: {}", target);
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

namespace {

// WebKit keeps its own data and cache in folders of ours, never in one named after the program beside them; the
// page's storage lives in memory only, so nothing the page stores outlives the run.
WebKitWebsiteDataManager* website_data_manager()
{
    const std::string data = (std::filesystem::path(g_get_user_data_dir()) / kAppIdentifier / "webkit").string();
    const std::string cache = (std::filesystem::path(g_get_user_cache_dir()) / kAppIdentifier / "webkit").string();
    return WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
        data.c_str(), "base-cache-directory", cache.c_str(), "is-ephemeral", TRUE, nullptr));
}

} // namespace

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
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    for (const std::string_view scheme : { kPageScheme, kAssetScheme }) {
        const std::string name(scheme);
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
    webkit_web_context_register_uri_scheme(
        web_context, std::string(kPageScheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) { static_cast<App::Impl*>(data)->serve_page(request); },
        this, nullptr);
    webkit_web_context_register_uri_scheme(
        web_context, std::string(kAssetScheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) { static_cast<App::Impl*>(data)->serve_asset(request); },
        this, nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);
    std::string host_error;
    asset_host = AssetHost::start(
        [this](std::string_view uri, std::string_view method, std::optional<std::string> range) {
            return answer_asset(uri, method, std::move(range));
        },
        host_error);
    if (!asset_host)
        log::error(kTarget, "{}; videos will not play in the window", host_error);
    std::string seal_script = kSealScript;
    for (std::size_t at = seal_script.find("@BASE@"); at != std::string::npos; at = seal_script.find("@BASE@"))
        seal_script.replace(at, 6, asset_host ? asset_host->base() : std::string());
    seal_script.replace(seal_script.find("@SEAL@"), 6, seal);
    WebKitUserScript* sealing = webkit_user_script_new(seal_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, sealing);
    webkit_user_script_unref(sealing);
    g_signal_connect(content, "script-message-with-reply-received::ipc",
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer data) -> gboolean {
            static_cast<App::Impl*>(data)->handle_call(value, reply);
            return TRUE;
        }),
        this);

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
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), this);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
}

// ----- builder and App -----

namespace {

struct SignalWatch {
    App::Impl* impl;
    int signal;
};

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
    // A desktop session that logs out sends SIGTERM; Ctrl+C in a terminal sends SIGINT. Both end in order;
    // one that comes while the setup routine runs is served as soon as the loop starts.
    for (const int signal : { SIGTERM, SIGINT })
        g_unix_signal_add_full(
            G_PRIORITY_HIGH, signal,
            +[](gpointer data) -> gboolean {
                const auto* watch = static_cast<SignalWatch*>(data);
                watch->impl->ending_signal = watch->signal;
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            new SignalWatch { m_impl.get(), signal }, +[](gpointer data) { delete static_cast<SignalWatch*>(data); });
    m_impl->open_window();
    // The page starts loading first, so WebKit starts its page process while the setup routine runs. No call can
    // arrive before the setup has registered the state: the bridge and the page scheme are served by this thread's
    // loop, which the setup routine blocks until it is done.
    const std::string start = std::string(kStartPrefix) + m_impl->context.window.start_page;
    webkit_web_view_load_uri(m_impl->view, start.c_str());
    if (m_impl->setup) {
        if (auto done = m_impl->setup(*this); !done) {
            std::fprintf(stderr, "error while running application: %s\n", done.error().c_str());
            std::fflush(stdout);
            std::_Exit(1);
        }
    }
    gtk_main();
    end_in_order();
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

std::expected<void, std::string> App::emit(std::string_view event, std::string payload_json)
{
    if (m_impl->closed)
        return std::unexpected(std::string("the window is closed"));
    struct Pending {
        Impl* impl;
        std::string name;
        std::string payload;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            const auto* pending = static_cast<Pending*>(data);
            pending->impl->deliver_event(pending->name, pending->payload);
            return G_SOURCE_REMOVE;
        },
        new Pending { m_impl.get(), std::string(event), std::move(payload_json) },
        [](gpointer data) { delete static_cast<Pending*>(data); });
    return {};
}

void App::spawn(std::move_only_function<void()> task)
{
    m_impl->pool.post(std::move(task));
}

} // namespace reelmint::shell::gtk
