// Events: the back end emits from any thread; each is handed to the page's listeners on the GTK loop, in the order
// emitted.

#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/main_loop.hpp"

namespace reelmint::shell::gtk {

namespace {

// The page's own listener table; the name and payload arrive as arguments, never as script text.
constexpr const char* kEmitScript = "const ipc = window.__REELMINT_IPC__;\n"
                                    "if (ipc && typeof ipc.emit === 'function') ipc.emit(name, payload);";

} // namespace

std::string valid_utf8(std::string_view text)
{
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return std::string(text);
    const GCharPtr fixed(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    return fixed.get();
}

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

std::expected<void, std::string> App::emit(std::string_view event, std::string payload_json)
{
    if (m_impl->closed)
        return std::unexpected(std::string("the window is closed"));
    post_to_main_loop([impl = m_impl.get(), name = std::string(event), payload = std::move(payload_json)] {
        impl->deliver_event(name, payload);
    });
    return {};
}

} // namespace reelmint::shell::gtk
