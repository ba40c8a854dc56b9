// Drag and drop: files dragged from outside onto the window reach the page as the drag-enter, drag-leave and
// drag-drop events, with their absolute paths; what WebKit drags inside the page stays WebKit's.

#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/main_loop.hpp"

namespace reelmint::shell::gtk {

namespace {

// Builds the payload the page's drag events carry, {"paths":[...]}; an empty list still gives
// {"paths":[]}.
std::string paths_payload(const std::vector<std::string>& paths)
{
    json::Writer writer;
    writer.begin_object().key("paths").begin_array();
    for (const std::string& path : paths)
        writer.string(path);
    writer.end_array().end_object();
    return writer.take();
}

GdkAtom uri_list_atom()
{
    return gdk_atom_intern_static_string("text/uri-list");
}

// True only when the drag lists "text/uri-list" among its targets; any other drag is left to
// WebKit untouched.
bool offers_uris(GdkDragContext* context)
{
    for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next)
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom())
            return true;
    return false;
}

// Each URI becomes a local file name, and a URI that is not a file URI or does not decode to an
// absolute path is skipped, so the result can be empty even when URIs were offered.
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
    // The first motion of a new drag clears what an earlier drag left, then asks for the URI list
    // once; the paths arrive later in on_drag_data_received, and later motions of the same drag
    // ask no more.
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
    // Only the data this shell asked for is taken; stopping the emission keeps WebKit's own
    // handler from seeing it, and data arriving after the paths are already held is ignored.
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
    // Posted at idle priority so a drop in the same burst runs first: a leave posted at generation
    // 3 sees 4 once the drop has counted up and does nothing, while with no drop it resets the
    // drag and emits drag-leave only if drag-enter went out.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends a leave just before every drop: only a leave that no drop follows is the drag going away.
    post_to_main_loop(
        [impl, generation = impl->drag_generation] {
            if (impl->drag.context != nullptr && generation == impl->drag_generation && !impl->drag.drop_pending) {
                const bool entered = impl->drag.entered;
                impl->drag_reset();
                if (entered)
                    (void)impl->owner->emit("drag-leave", "null");
            }
        },
        G_PRIORITY_DEFAULT_IDLE);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data)
{
    auto* impl = static_cast<App::Impl*>(data);
    // A drop of a drag this shell does not track returns FALSE, leaving it to WebKit.
    if (impl->drag.context != context || !offers_uris(context))
        return FALSE;
    impl->drag_dropped(context, time);
    return TRUE;
}

} // namespace

void App::Impl::connect_drag_and_drop()
{
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
}

// Emits drag-enter at most once per drag; if the drop came before the data, the drop deferred then
// is finished here with its own time.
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

// With no paths yet the drop is only remembered. Otherwise the paths are moved out before the
// reset, GTK is told the drop succeeded only when there is at least one path, and drag-drop is
// emitted even with none.
void App::Impl::drag_dropped(GdkDragContext* drag_context, guint32 time)
{
    ++drag_generation; // cancels the leave GTK sent before the drop
    if (!drag.received) {
        drag.drop_pending = true;
        drag.drop_time = time;
        return;
    }
    const std::vector<std::string> paths = std::move(drag.paths);
    gtk_drag_finish(drag_context, !paths.empty(), FALSE, time);
    drag_reset();
    (void)owner->emit("drag-drop", paths_payload(paths));
}

void App::Impl::drag_reset()
{
    // drag_generation lies outside Drag and keeps counting across resets, which is what lets leave
    // tasks posted earlier recognise they are stale.
    drag = Drag {};
}

} // namespace reelmint::shell::gtk
