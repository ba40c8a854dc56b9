#include "commands/opener.hpp"

#include "core/child_process.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace reelmint::commands {

namespace fs = std::filesystem;

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct GFree {
    void operator()(gchar* text) const noexcept { g_free(text); }
};
struct GVariantUnref {
    void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
struct GErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};

using BusPtr = std::unique_ptr<GDBusConnection, GObjectUnref>;
using TextPtr = std::unique_ptr<gchar, GFree>;
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// The launcher gets an absolute path: a relative one could be taken for an option ("--help") or a URL
// ("https:x"), and the launcher need not share our working folder's meaning of it.
fs::path absolute_or_same(const fs::path& path)
{
    std::error_code ec;
    fs::path full = fs::absolute(path, ec);
    return ec ? fs::path("./") / path : full;
}

std::string exit_text(const ExitStatus& status)
{
    if (status.exit_code)
        return fmt::format("exit status {}", *status.exit_code);
    if (status.term_signal)
        return fmt::format("signal {}", *status.term_signal);
    return fmt::format("wait status {}", status.raw);
}

// A failure to start the launcher names it: on its own, "No such file or directory" reads as if the file opened or
// revealed were missing, when it is the launcher that is not installed.
Result<ExitStatus> run_launcher(std::vector<std::string> argv)
{
    const std::string launcher = argv.front();
    SpawnOptions options;
    options.argv = std::move(argv);
    options.stdout_mode = ChildOutput::Null;
    options.stderr_mode = ChildOutput::Null;
    auto child = ChildProcess::spawn(options);
    if (!child)
        return Unexpected(app_error_from_io(child.error(), "cannot start the desktop launcher", launcher));
    auto status = child->wait();
    if (!status)
        return Unexpected(app_error_from_io(status.error(), "cannot wait for the desktop launcher", launcher));
    return *status;
}

// Asks the file manager on the session bus to show the file selected. False when there is no bus, no file
// manager answers, or the path has no URI form.
bool show_items_over_dbus(const fs::path& file)
{
    GError* raw_error = nullptr;
    BusPtr bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    ErrorPtr bus_error(raw_error);
    if (!bus)
        return false;

    raw_error = nullptr;
    TextPtr uri(g_filename_to_uri(file.c_str(), nullptr, &raw_error));
    ErrorPtr uri_error(raw_error);
    if (!uri)
        return false;

    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri.get());
    constexpr int kTimeoutMs = 5000;
    raw_error = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1",
        "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
        g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &raw_error));
    ErrorPtr call_error(raw_error);
    return reply != nullptr;
}

std::mutex g_opener_lock;
std::shared_ptr<Opener> g_opener; // guarded by g_opener_lock; empty means the desktop one

} // namespace

DesktopOpener::DesktopOpener(std::string launcher)
    : m_launcher(std::move(launcher))
{
}

Result<void> DesktopOpener::open(const fs::path& path)
{
    std::vector<std::string> argv { m_launcher, absolute_or_same(path).native() };
    const std::string command_line = fmt::format("{}", fmt::join(argv, " "));
    auto status = run_launcher(std::move(argv));
    REELMINT_RETURN_IF_ERROR(status);
    if (!status->success())
        return Unexpected(err::Io { fmt::format("Launcher {} failed with {}", command_line, exit_text(*status)) });
    return {};
}

Result<void> DesktopOpener::reveal(const fs::path& path)
{
    const fs::path full = absolute_or_same(path);
    if (show_items_over_dbus(full))
        return {};
    // No file manager took the request: the folder itself is the next best thing.
    auto status = run_launcher({ m_launcher, full.parent_path().native() });
    REELMINT_RETURN_IF_ERROR(status);
    return {};
}

std::shared_ptr<Opener> current_opener()
{
    const std::scoped_lock lock(g_opener_lock);
    if (!g_opener)
        g_opener = std::make_shared<DesktopOpener>();
    return g_opener;
}

std::shared_ptr<Opener> replace_opener(std::shared_ptr<Opener> opener)
{
    const std::scoped_lock lock(g_opener_lock);
    if (!g_opener)
        g_opener = std::make_shared<DesktopOpener>();
    if (!opener)
        opener = std::make_shared<DesktopOpener>();
    return std::exchange(g_opener, std::move(opener));
}

} // namespace reelmint::commands
