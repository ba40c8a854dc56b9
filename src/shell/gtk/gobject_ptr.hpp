/*
 * unique_ptr deleters that hand GLib handles back to their own release function. Each owner takes
 * over one reference or allocation the caller already holds and releases it once, on reset or
 * destruction.
 */
#pragma once

// Owners for GLib handles.

#include <glib-object.h>

#include <memory>

namespace reelmint::shell::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const noexcept
    {
        if (object != nullptr)
            g_object_unref(object);
    }
};
// Adopts without adding a reference, so a borrowed object must be g_object_ref'd first, as
// script_context_in_use does.
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const noexcept { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

struct GStrvFree {
    void operator()(gchar** strings) const noexcept { g_strfreev(strings); }
};
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;

struct GBytesUnref {
    void operator()(GBytes* bytes) const noexcept
    {
        if (bytes != nullptr)
            g_bytes_unref(bytes);
    }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GErrorFree {
    void operator()(GError* error) const noexcept
    {
        if (error != nullptr)
            g_error_free(error);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

} // namespace reelmint::shell::gtk
