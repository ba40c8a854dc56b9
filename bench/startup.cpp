// Start-up benchmark: the program against a bare WebKitGTK window loading the same page, in one run.
//
//   bench_startup <reelmint> <built page folder> [rounds]     (on a display: xvfb-run)
//
// For each window: the time from process start to the page's first paint, read off the screen (a point inside the
// window is polled until it shows the colour it settles on), and the memory of the whole process tree (PSS, WebKit's
// own processes included) after 10 s idle. The bare window is this same executable started as
// `bench_startup --bare <folder>`: a GTK window with one web view serving the folder's files, with nothing of ours
// around it (no embedded table, no policy, no bridge, no back end). Goals: first paint and memory each within 1.05x.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ----- the bare window -----

std::string g_root;

void serve(WebKitURISchemeRequest* request, gpointer)
{
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/")
        path = "/index.html";
    gchar* contents = nullptr;
    gsize length = 0;
    if (g_file_get_contents((g_root + path).c_str(), &contents, &length, nullptr) == FALSE) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const char* type = g_str_has_suffix(path.c_str(), ".js") != FALSE ? "text/javascript"
        : g_str_has_suffix(path.c_str(), ".css") != FALSE             ? "text/css"
                                                                      : "text/html";
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), type);
    g_object_unref(stream);
}

int bare_window(const char* folder)
{
    gtk_init(nullptr, nullptr);
    g_root = folder;
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(
        webkit_web_context_get_security_manager(context), "bare");
    webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://app/index.html");
    gtk_main();
    return 0;
}

// ----- measuring -----

struct Figures {
    double first_paint_ms = 0;
    double pss_mib = 0;
};

std::map<int, int> parents()
{
    std::map<int, int> table;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return table;
    while (const dirent* entry = ::readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        table[pid] = ppid;
    }
    ::closedir(proc);
    return table;
}

std::vector<int> process_tree(int root)
{
    const auto table = parents();
    std::vector<int> tree { root };
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, ppid] : table)
            if (ppid == tree[i])
                tree.push_back(pid);
    return tree;
}

double tree_pss_mib(const std::vector<int>& tree)
{
    long kib = 0;
    for (const int pid : tree) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string line;
        while (std::getline(rollup, line))
            if (line.starts_with("Pss:"))
                kib += std::atol(line.c_str() + 4);
    }
    return static_cast<double>(kib) / 1024.0;
}

unsigned long pixel(Display* display, int x, int y)
{
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return value;
}

Figures measure(Display* display, std::vector<std::string> argv, const std::vector<std::string>& extra_env)
{
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e)
        env_text.emplace_back(*e);
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);

    // Both windows open 1280x800 in the middle of the screen; the point is in the page's lower left, where the
    // page shows its own background.
    const int screen_w = DisplayWidth(display, DefaultScreen(display));
    const int screen_h = DisplayHeight(display, DefaultScreen(display));
    const int x = (screen_w - 1280) / 2 + 40;
    const int y = (screen_h - 800) / 2 + 760;

    std::vector<std::pair<Clock::time_point, unsigned long>> timeline;
    pid_t pid = -1;
    const auto start = Clock::now();
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        std::exit(1);
    }
    unsigned long last = pixel(display, x, y);
    timeline.emplace_back(start, last);
    while (Clock::now() - start < 10s) {
        const unsigned long now = pixel(display, x, y);
        if (now != last) {
            timeline.emplace_back(Clock::now(), now);
            last = now;
        }
        std::this_thread::sleep_for(1ms);
    }
    Figures figures;
    const std::vector<int> tree = process_tree(pid);
    figures.pss_mib = tree_pss_mib(tree);
    const auto settled = std::ranges::find_if(timeline, [&](const auto& step) { return step.second == last; });
    figures.first_paint_ms = std::chrono::duration<double, std::milli>(settled->first - start).count();
    // BENCH_TIMELINE=1 prints each colour the point showed and when, to tell the window's own background, the
    // page's and the settled picture apart.
    if (std::getenv("BENCH_TIMELINE") != nullptr) {
        for (const auto& [when, colour] : timeline)
            std::fprintf(
                stderr, "  %7.0f ms  %06lx\n", std::chrono::duration<double, std::milli>(when - start).count(), colour);
        std::fprintf(stderr, "  --\n");
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    // WebKit's helpers follow their parent out. The next window starts only when they are gone: pages they still
    // shared with it would count half in its PSS.
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline
        && std::ranges::any_of(tree, [](int member) { return ::kill(member, 0) == 0 || errno != ESRCH; }))
        std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(200ms);
    return figures;
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == "--bare")
        return bare_window(argv[2]);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <reelmint> <built page folder> [rounds]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
    char data_home[] = "/tmp/reelmint-bench-XXXXXX";
    if (::mkdtemp(data_home) == nullptr)
        return 1;
    const std::vector<std::string> env { std::string("XDG_DATA_HOME=") + data_home, "NO_AT_BRIDGE=1",
        "WEBKIT_DISABLE_DMABUF_RENDERER=1", "REELMINT_LOG=warn" };
    std::vector<double> ours_paint, ours_pss, bare_paint, bare_pss;
    for (int round = 0; round < rounds; ++round) {
        // Which window starts first alternates, so neither always inherits the page cache and scheduler state the
        // other left behind.
        Figures ours;
        Figures bare;
        if (round % 2 == 0) {
            ours = measure(display, { argv[1] }, env);
            bare = measure(display, { "/proc/self/exe", "--bare", argv[2] }, env);
        } else {
            bare = measure(display, { "/proc/self/exe", "--bare", argv[2] }, env);
            ours = measure(display, { argv[1] }, env);
        }
        ours_paint.push_back(ours.first_paint_ms);
        ours_pss.push_back(ours.pss_mib);
        bare_paint.push_back(bare.first_paint_ms);
        bare_pss.push_back(bare.pss_mib);
    }
    XCloseDisplay(display);
    std::filesystem::remove_all(data_home);

    const double a_paint = median(ours_paint), a_pss = median(ours_pss);
    const double b_paint = median(bare_paint), b_pss = median(bare_pss);
    std::printf("start-up, median of %d rounds each\n", rounds);
    std::printf("reelmint     first paint %7.0f ms   PSS after 10 s idle %7.1f MiB\n", a_paint, a_pss);
    std::printf("bare webkit  first paint %7.0f ms   PSS after 10 s idle %7.1f MiB\n", b_paint, b_pss);
    std::printf("first paint ratio %.2f (goal <= 1.05)\n", a_paint / b_paint);
    // The two windows of one round start seconds apart, so the machine's drift over a run (caches warming, other
    // work) weighs on both alike: the median of each round's own ratio tells more than the ratio of medians.
    std::vector<double> paired;
    for (std::size_t i = 0; i < ours_paint.size(); ++i)
        paired.push_back(ours_paint[i] / bare_paint[i]);
    std::printf("first paint ratio, median of the rounds' own ratios %.2f\n", median(paired));
    std::printf("memory ratio      %.2f (goal <= 1.05)\n", a_pss / b_pss);
    return 0;
}
