#include "app/shutdown.hpp"

#include "commands/app_state.hpp"
#include "core/log.hpp"

#include <mutex>

namespace reelmint::app {

void shutdown_app(shell::Shell& shell)
{
    constexpr std::string_view kTarget = "reelmint_lib::app";
    const auto state = shell.state<commands::AppState>();
    if (!state)
        return;
    const std::size_t running = state->queue->running_count();
    log::info(kTarget, "shutting down: stopping the queue ({} job(s) running)", running);
    if (state->queue_task) {
        const std::scoped_lock lock(state->queue_task->lock);
        if (state->queue_task->task) {
            state->queue_task->task->interrupt();
            state->queue_task->task.reset();
        }
    }
    log::info(kTarget, "queue stopped; closing the database");
}

} // namespace reelmint::app
