#include "commands/long_calls.hpp"

#include "commands/media_workers.hpp"

namespace reelmint::commands {

LongCalls::LongCalls(shell::Shell& shell, std::size_t limit)
    : m_shell(shell)
    , m_limit(limit)
{
}

void LongCalls::submit(std::move_only_function<void()> call)
{
    {
        const std::scoped_lock lock(m_lock);
        if (m_running == m_limit) {
            m_waiting.push_back(std::move(call));
            return;
        }
        ++m_running;
    }
    start(std::move(call));
}

void LongCalls::start(std::move_only_function<void()> call)
{
    m_shell.spawn([self = shared_from_this(), call = std::move(call)]() mutable {
        call();
        call = nullptr;
        // The slot passes straight to the call that has waited longest.
        std::move_only_function<void()> next;
        {
            const std::scoped_lock lock(self->m_lock);
            if (self->m_waiting.empty()) {
                --self->m_running;
                return;
            }
            next = std::move(self->m_waiting.front());
            self->m_waiting.pop_front();
        }
        self->start(std::move(next));
    });
}

std::size_t max_long_calls_per_page()
{
    return 2 * media_workers().size();
}

std::shared_ptr<LongCalls> long_calls_of(shell::Shell& shell)
{
    if (auto found = shell.state<LongCalls>())
        return found;
    // Two first calls at once may both make one; the shell keeps the first registered.
    auto made = std::make_shared<LongCalls>(shell, max_long_calls_per_page());
    if (shell.manage(made))
        return made;
    if (auto found = shell.state<LongCalls>())
        return found;
    return made; // the shell is ending and holds no state any more: this call still runs
}

} // namespace reelmint::commands
