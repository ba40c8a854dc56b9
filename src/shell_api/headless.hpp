#pragma once

// A shell without a window: runs the setup hook, takes invocations from code, runs command tasks on a small pool
// of threads and keeps the emitted events. Used by the tests and by the build that has no window yet.

#include "shell_api/api.hpp"
#include "shell_api/operations.hpp"
#include "shell_api/task_pool.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <optional>
#include <span>
#include <thread>

namespace reelmint::shell {

// GLib's rule for the per-user data folder: $XDG_DATA_HOME when set to an absolute path, else
// $HOME/.local/share; joined with kAppIdentifier.
[[nodiscard]] std::expected<std::filesystem::path, std::string> default_app_data_dir();

class HeadlessShell final : public Shell {
public:
    struct Event {
        std::string name;
        std::string payload;
        friend bool operator==(const Event&, const Event&) = default;
    };

    explicit HeadlessShell(std::expected<std::filesystem::path, std::string> app_data_dir, std::size_t workers = 4);
    // Waits for every task still queued or running.
    ~HeadlessShell() override;
    HeadlessShell(const HeadlessShell&) = delete;
    HeadlessShell& operator=(const HeadlessShell&) = delete;

    [[nodiscard]] std::expected<std::filesystem::path, std::string> app_data_dir() const override;
    [[nodiscard]] std::expected<void, std::string> emit(std::string_view event, std::string payload_json) override;
    void spawn(std::move_only_function<void()> task) override;

    void set_invoke_handler(InvokeHandler handler) { m_invoke = std::move(handler); }
    void set_setup_hook(SetupHook hook) { m_setup = std::move(hook); }
    // The shell operations this shell answers itself (none by default), routed as the window routes its own.
    void set_shell_operations(std::span<const ShellOperation<HeadlessShell>> operations)
    {
        m_operations.assign(operations.begin(), operations.end());
    }

    // Runs the setup hook once; later calls do nothing.
    [[nodiscard]] std::expected<void, std::string> run_setup();

    // A page call; the future is ready once the call has been settled.
    [[nodiscard]] std::future<Reply> invoke(std::string command, Payload payload);
    // The same, waiting for the answer.
    [[nodiscard]] Reply call(std::string command, Payload payload);

    // Every event emitted so far, oldest first.
    [[nodiscard]] std::vector<Event> events() const;
    // Makes every later emit fail with `text` (none: succeed again).
    void fail_emits(std::optional<std::string> text);
    // Waits until no task is queued or running.
    void wait_idle();

private:
    std::expected<std::filesystem::path, std::string> m_app_data_dir;
    InvokeHandler m_invoke;
    std::vector<ShellOperation<HeadlessShell>> m_operations;
    SetupHook m_setup;
    bool m_setup_done = false;

    mutable std::mutex m_events_lock;
    std::vector<Event> m_events;
    std::optional<std::string> m_emit_failure;

    TaskPool m_tasks; // last: stopped and joined first
};

} // namespace reelmint::shell
