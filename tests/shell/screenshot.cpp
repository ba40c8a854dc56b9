// Saves what the screen shows in a rectangle as a PNG: the window tests' pictures of the window, taken from the X
// server itself rather than from the page.
// Usage: shell_screenshot <x> <y> <width> <height> <out.png>

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <x> <y> <width> <height> <out.png>\n", argv[0]);
        return 2;
    }
    gtk_init(nullptr, nullptr);
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* picture = gdk_pixbuf_get_from_window(
        root, std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    if (picture == nullptr) {
        std::fputs("cannot read the screen\n", stderr);
        return 1;
    }
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save(picture, argv[5], "png", &error, nullptr);
    g_object_unref(picture);
    if (saved == FALSE) {
        std::fprintf(stderr, "cannot save %s: %s\n", argv[5], error->message);
        g_error_free(error);
        return 1;
    }
    return 0;
}
