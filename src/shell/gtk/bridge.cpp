// The invoke bridge: the page's calls come in through the "ipc" script message handler, are checked (sealed, from
// our page, within size, well formed) and routed; every answer goes back on the GTK loop.

#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/bridge_message.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/main_loop.hpp"

#include <fmt/format.h>

namespace reelmint::shell::gtk {

namespace {

// The largest page call read, in bytes of its text: far above any real call, far below what would let a page
// balloon the window process.
constexpr std::size_t kMaxCallBytes = 16ULL * 1024 * 1024;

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

struct ScriptReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const noexcept { webkit_script_message_reply_unref(reply); }
};
using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref>;

// The answer as a script string, made from the text's bytes with their length. A C string would be measured, then
// widened to UTF-16 in a buffer of twice its size before the engine's copy: for a list of thousands of jobs, each
// copy of megabytes costs more than writing the list did.
GObjectPtr<JSCValue> script_string(JSCContext* js, std::string text)
{
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        text = valid_utf8(text);
    auto* held = new std::string(std::move(text));
    const GBytesPtr bytes(g_bytes_new_with_free_func(
        held->data(), held->size(), +[](gpointer data) { delete static_cast<std::string*>(data); }, held));
    return GObjectPtr<JSCValue>(jsc_value_new_string_from_bytes(js, bytes.get()));
}

// The responder of one page call: whichever thread settles it, the answer goes back on the GTK loop.
Responder responder_for(WebKitScriptMessageReply* reply, JSCContext* js)
{
    return Responder([reply = ScriptReplyPtr(webkit_script_message_reply_ref(reply)),
                         js = GObjectPtr<JSCContext>(JSC_CONTEXT(g_object_ref(js)))](Reply answer) mutable {
        post_to_main_loop(
            [reply = std::move(reply), js = std::move(js), text = reply_envelope(std::move(answer))]() mutable {
                const GObjectPtr<JSCValue> value = script_string(js.get(), std::move(text));
                webkit_script_message_reply_return_value(reply.get(), value.get());
            },
            // Ahead of event delivery and of WebKit's own work on the loop: the page is waiting for this answer.
            G_PRIORITY_HIGH);
    });
}

std::string too_large_text()
{
    return fmt::format("page call refused: its text is larger than {} MiB", kMaxCallBytes / (1024 * 1024));
}

} // namespace

void App::Impl::install_bridge(WebKitUserContentManager* content)
{
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);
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
}

bool App::Impl::from_our_page() const
{
    const char* uri = view == nullptr ? nullptr : webkit_web_view_get_uri(view);
    return uri != nullptr && std::string_view(uri).starts_with(kStartPrefix);
}

void App::Impl::handle_call(JSCValue* value, WebKitScriptMessageReply* reply)
{
    Responder responder = responder_for(reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) {
        std::move(responder).reject_text("invalid page call: expected the call's JSON text");
        return;
    }
    // The text as bytes with its length, so a NUL inside it is read (and refused by the JSON reader), not taken
    // for the end. The size is judged on these bytes: the message already arrived whole in this process, so
    // asking the engine for its length first would save one passing copy at the price of running a script
    // engine in the window's process for the whole run.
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
    route_call(Invocation { owner, std::move(call->command), std::move(call->args), std::move(responder) });
}

} // namespace reelmint::shell::gtk
