/*
 * Implements the headless shell. Events are recorded in a list under their own lock instead of
 * being sent to a page, and tasks go to a TaskPool. Page calls go through the shared routing, with
 * a promise standing in for the page's answer.
 */
#include "shell_api/headless.hpp"

#include <cstdlib>

namespace reelmint::shell {

std::expected<std::filesystem::path, std::string> default_app_data_dir()
{
    std::filesystem::path base;
    // A relative XDG_DATA_HOME is ignored, and HOME only has to be non-empty. With only
    // HOME=/home/u set, the result is /home/u/.local/share/app.reelmint.desktop.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return std::unexpected(std::string("neither XDG_DATA_HOME nor HOME is set"));
    }
    return base / kAppIdentifier;
}

HeadlessShell::HeadlessShell(std::expected<std::filesystem::path, std::string> app_data_dir, std::size_t workers)
    : m_app_data_dir(std::move(app_data_dir))
    , m_tasks(workers, shell_pool_threads())
{
}

HeadlessShell::~HeadlessShell()
{
    // Queued and running tasks finish first. The states are then dropped while the pool and the
    // event list still exist, since members are destroyed only after this body, the pool first.
    wait_idle();
    clear_states();
}

std::expected<std::filesystem::path, std::string> HeadlessShell::app_data_dir() const
{
    return m_app_data_dir;
}

std::expected<void, std::string> HeadlessShell::emit(std::string_view event, std::string payload_json)
{
    const std::scoped_lock lock(m_events_lock);
    // While emits are made to fail, the event is not recorded.
    if (m_emit_failure)
        return std::unexpected(*m_emit_failure);
    m_events.push_back({ std::string(event), std::move(payload_json) });
    return {};
}

void HeadlessShell::spawn(std::move_only_function<void()> task)
{
    m_tasks.post(std::move(task));
}

void HeadlessShell::wait_idle()
{
    m_tasks.wait_idle();
}

std::expected<void, std::string> HeadlessShell::run_setup()
{
    // Without a hook nothing is marked, so a hook set later still runs once.
    if (m_setup_done || !m_setup)
        return {};
    // Marked before running, so a failing hook is not run again and a call from inside the hook
    // returns success.
    m_setup_done = true;
    return m_setup(*this);
}

std::future<Reply> HeadlessShell::invoke(std::string command, Payload payload)
{
    // Once the responder is settled, or destroyed unsettled (which rejects with unanswered_text),
    // the promise gets its value and the future becomes ready.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto answer = promise->get_future();
    route_invocation<HeadlessShell>(*this, m_operations, m_invoke,
        Invocation { this, std::move(command), std::move(payload),
            Responder([promise](Reply reply) { promise->set_value(std::move(reply)); }) });
    return answer;
}

Reply HeadlessShell::call(std::string command, Payload payload)
{
    // Blocks the calling thread until the call has been settled.
    return invoke(std::move(command), std::move(payload)).get();
}

std::vector<HeadlessShell::Event> HeadlessShell::events() const
{
    const std::scoped_lock lock(m_events_lock);
    // Returns a copy, so callers read the events without holding the lock.
    return m_events;
}

void HeadlessShell::fail_emits(std::optional<std::string> text)
{
    const std::scoped_lock lock(m_events_lock);
    m_emit_failure = std::move(text);
}

} // namespace reelmint::shell
