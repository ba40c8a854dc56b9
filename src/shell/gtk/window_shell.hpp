#pragma once

// The desktop shell: one GTK window holding one WebKit web view that shows the embedded page. This header is
// GTK-free so the program's entry point can assemble the window without GTK's headers.

#include "shell/gtk/app_context.hpp"
#include "shell_api/api.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace reelmint::shell::gtk {

// Whether the back end lets the page read a local file, named by its resolved path (realpath: no link, no "..") and
// by the device and inode of the file opened there. Called on the asset threads, never on the GTK loop.
using AssetFilter = std::function<bool(
    Shell& shell, const std::filesystem::path& resolved, std::uint64_t device, std::uint64_t inode)>;

// Set to "1", lets WebKit's WebDriver drive the window. Only the window tests set it.
inline constexpr const char* kAutomationVariable = "REELMINT_AUTOMATION";

class App;

class Builder {
public:
    Builder& setup(SetupHook hook);
    Builder& shutdown(ShutdownHook hook);
    Builder& invoke_handler(InvokeHandler handler);
    Builder& asset_filter(AssetFilter filter);
    // Connects to the display and readies the window's machinery; fails when there is no display.
    [[nodiscard]] std::expected<std::unique_ptr<App>, std::string> build(AppContext context) &&;

private:
    SetupHook m_setup;
    ShutdownHook m_shutdown;
    InvokeHandler m_invoke;
    AssetFilter m_asset_filter;
};

class App final : public Shell {
public:
    struct Impl;
    explicit App(std::unique_ptr<Impl> impl);
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Opens the window, runs the setup hook, loads the start page and serves the loop. The process ends in order
    // when the window closes, on SIGTERM or SIGINT (it then ends by that signal), or for a relaunch (after which
    // the new program starts): the shutdown hook runs, the shared states go, then the process exits.
    [[noreturn]] void run();

    // Tells the person who started the program, in a dialog, why it does not start, then ends the process with
    // status 1. Started from a desktop there is no terminal to read the standard error on.
    [[noreturn]] void refuse_start(const std::string& headline, const std::string& message);

    [[nodiscard]] std::expected<std::filesystem::path, std::string> app_data_dir() const override;
    [[nodiscard]] std::expected<void, std::string> emit(std::string_view event, std::string payload_json) override;
    void spawn(std::move_only_function<void()> task) override;
    void present_window(const std::string& startup_id) override;

private:
    [[noreturn]] void end_in_order();

    std::unique_ptr<Impl> m_impl;
};

} // namespace reelmint::shell::gtk
