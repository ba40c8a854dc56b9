// Asks the top-level windows of one process to close, the way a window manager does when the user clicks the
// close button: a WM_DELETE_WINDOW message to each window that takes part in that protocol.
// Usage: shell_close_window <pid>   (exit status 1 when no such window was found)

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

// WebKit makes and drops windows of its own while the tree is walked: one gone between the listing and the look is
// skipped, as a window manager would. Any other error still ends the tool.
int skip_vanished_windows(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow)
        return 0;
    char text[256] {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d)\n", text, error->request_code);
    std::exit(2);
}

bool belongs_to(Display* display, Window window, Atom pid_atom, unsigned long pid)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            != Success
        || data == nullptr)
        return false;
    const bool match = count == 1 && format == 32 && *reinterpret_cast<unsigned long*>(data) == pid;
    XFree(data);
    return match;
}

int close_windows(Display* display, Window parent, Atom pid_atom, Atom protocols, Atom delete_window, unsigned long pid)
{
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0)
        return 0;
    int closed = 0;
    for (unsigned int i = 0; i < count; ++i) {
        if (belongs_to(display, children[i], pid_atom, pid)) {
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(delete_window);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, children[i], False, NoEventMask, &event);
            ++closed;
        }
        closed += close_windows(display, children[i], pid_atom, protocols, delete_window, pid);
    }
    if (children != nullptr)
        XFree(children);
    return closed;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <pid>\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("cannot open the display\n", stderr);
        return 2;
    }
    XSetErrorHandler(skip_vanished_windows);
    const unsigned long pid = std::strtoul(argv[1], nullptr, 10);
    const int closed = close_windows(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WM_PID", False),
        XInternAtom(display, "WM_PROTOCOLS", False), XInternAtom(display, "WM_DELETE_WINDOW", False), pid);
    XSync(display, False);
    XCloseDisplay(display);
    return closed > 0 ? 0 : 1;
}
