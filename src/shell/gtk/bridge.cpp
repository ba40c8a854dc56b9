// The invoke bridge: the page's calls come in through the "ipc" script message handler, are checked (sealed, from
// our page, within size, well formed) and routed; every answer goes back on the GTK loop.

#include "core/log.hpp"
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

// How long after WebKit last handed us a value in its script context an answer is made in that context without
// asking first. WebKit lets a context go only once it has gone unused for many times this (ten seconds in the
// versions seen); an answer later than this asks for the context in use, at the cost of one trip to the page.
constexpr gint64 kScriptContextTrustedUs = G_USEC_PER_SEC;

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

// The responder of one page call: whichever thread settles it, the answer goes back on the GTK loop. It holds no
// script context: the one the call came in may be gone by the time the answer is ready.
Responder responder_for(App::Impl& impl, WebKitScriptMessageReply* reply)
{
    return Responder([&impl, reply = ScriptReplyPtr(webkit_script_message_reply_ref(reply))](Reply answer) mutable {
        PendingReply pending { std::move(reply), reply_envelope(std::move(answer)) };
        post_to_main_loop([&impl, pending = std::move(pending)]() mutable { impl.answer(std::move(pending)); },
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

void ScriptReplyUnref::operator()(WebKitScriptMessageReply* reply) const noexcept
{
    if (g_main_context_is_owner(g_main_context_default()) != FALSE) {
        webkit_script_message_reply_unref(reply);
        return;
    }
    try {
        post_to_main_loop([reply] { webkit_script_message_reply_unref(reply); });
    } catch (...) {
        // Out of memory: the reply stays, which is safer than letting it go here.
    }
}

// WebKit reads an answer within the script context it uses at that moment, whatever context the answer's value was
// made in. A value made in a context WebKit has let go of crosses engines: its string ends up in the new engine's
// tables and is freed with the old one, and a later answer reads freed memory. So an answer is made in the context
// WebKit last handed us a value in, and only while that is recent; otherwise WebKit is asked for its context first.
void App::Impl::answer(PendingReply answer)
{
    waiting_replies.push_back(std::move(answer));
    if (script_context && g_get_monotonic_time() - script_context_seen < kScriptContextTrustedUs) {
        send_waiting_replies();
        return;
    }
    ask_for_script_context();
}

void App::Impl::script_context_in_use(JSCContext* js)
{
    if (script_context.get() != js)
        script_context.reset(JSC_CONTEXT(g_object_ref(js)));
    script_context_seen = g_get_monotonic_time();
}

void App::Impl::send_waiting_replies()
{
    // Made and handed over in this one turn of the loop, in which WebKit cannot let the context go.
    for (PendingReply& pending : std::exchange(waiting_replies, {})) {
        const GObjectPtr<JSCValue> value = script_string(script_context.get(), std::move(pending.text));
        webkit_script_message_reply_return_value(pending.reply.get(), value.get());
    }
}

void App::Impl::ask_for_script_context()
{
    if (asking_for_context)
        return;
    if (view == nullptr) {
        waiting_replies.clear(); // the window is gone, and the page that waited with it
        return;
    }
    // A script that does nothing: its result comes back in the context WebKit uses now, making one if need be.
    asking_for_context = true;
    webkit_web_view_evaluate_javascript(
        view, "0", -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto& impl = *static_cast<App::Impl*>(data);
            impl.asking_for_context = false;
            GError* failure = nullptr;
            const GObjectPtr<JSCValue> value(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &failure));
            const GErrorPtr error(failure);
            if (value) {
                impl.script_context_in_use(jsc_value_get_context(value.get()));
                impl.send_waiting_replies();
                return;
            }
            // No script runs in the page now (it is being replaced, or its process ended): whoever still waits is
            // told so in plain text, which needs no script value of ours.
            log::warn(
                kTarget, "page calls answered without a script context: {}", error ? error->message : "no result");
            for (PendingReply& pending : std::exchange(impl.waiting_replies, {}))
                webkit_script_message_reply_return_error_message(
                    pending.reply.get(), "the answer could not be handed to the page");
        },
        this);
}

void App::Impl::handle_call(JSCValue* value, WebKitScriptMessageReply* reply)
{
    // WebKit hands page messages over in the context it uses now: answers waiting for one go in it at once.
    script_context_in_use(jsc_value_get_context(value));
    if (!waiting_replies.empty())
        send_waiting_replies();
    Responder responder = responder_for(*this, reply);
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
