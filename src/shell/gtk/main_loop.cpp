/*
 * Runs tasks on the default GLib main context: each task moves to heap storage GLib owns, runs
 * through run_once and is freed by GLibOwned's destroy.
 */
#include "shell/gtk/main_loop.hpp"

#include <glib-unix.h>

namespace reelmint::shell::gtk {

namespace {

gboolean run_once(gpointer data)
{
    GLibOwned<LoopTask>::of(data)();
    // Removing the source after one run means a signal task also runs at most once.
    return G_SOURCE_REMOVE;
}

} // namespace

void post_to_main_loop(LoopTask task, int priority)
{
    g_idle_add_full(priority, run_once, GLibOwned<LoopTask>::give(std::make_unique<LoopTask>(std::move(task))),
        &GLibOwned<LoopTask>::destroy);
}

void on_unix_signal(int signal, LoopTask task)
{
    g_unix_signal_add_full(G_PRIORITY_HIGH, signal, run_once,
        GLibOwned<LoopTask>::give(std::make_unique<LoopTask>(std::move(task))), &GLibOwned<LoopTask>::destroy);
}

} // namespace reelmint::shell::gtk
