#pragma once

// Handing work and data to GLib. Whatever a GLib callback needs is owned by GLib through a destroy notify, so it
// goes away exactly once whether the callback ran or its source or signal was dropped; no callback frees data by
// hand.

#include <glib-object.h>

#include <functional>
#include <memory>

namespace reelmint::shell::gtk {

// Data given to GLib for a callback's use and freed by GLib's destroy notify.
template <typename T> struct GLibOwned {
    // The pointer to pass as the callback's data, with `destroy` as its notify.
    [[nodiscard]] static gpointer give(std::unique_ptr<T> data) noexcept { return data.release(); }
    [[nodiscard]] static T& of(gpointer data) noexcept { return *static_cast<T*>(data); }
    static void destroy(gpointer data) noexcept { const std::unique_ptr<T> owned(static_cast<T*>(data)); }
    // The same as a signal connection's closure notify.
    static void destroy_closure(gpointer data, GClosure*) noexcept { destroy(data); }
};

// Connects `callback` to `signal` on `instance` with `data` as its last argument; the connection owns the data.
template <typename T>
gulong connect_owned(gpointer instance, const char* signal, GCallback callback, std::unique_ptr<T> data)
{
    return g_signal_connect_data(instance, signal, callback, GLibOwned<T>::give(std::move(data)),
        &GLibOwned<T>::destroy_closure, static_cast<GConnectFlags>(0));
}

using LoopTask = std::move_only_function<void()>;

// Runs `task` once on the GTK loop, from any thread; what it holds is dropped there too.
void post_to_main_loop(LoopTask task, int priority = G_PRIORITY_DEFAULT);

// Runs `task` once on the GTK loop when the process gets `signal`.
void on_unix_signal(int signal, LoopTask task);

} // namespace reelmint::shell::gtk
