/*
 * Stops the application's running work before the shell drops its state. The smart actions'
 * partial outputs go first, within a five-second limit, and only then the queue's dispatch task,
 * which is interrupted and released. Each stage is logged, and nothing happens when no state was
 * ever registered.
 */
#include "app/shutdown.hpp"

#include "commands/app_state.hpp"
#include "core/log.hpp"

#include <chrono>
#include <mutex>

namespace reelmint::app {

void shutdown_app(shell::Shell& shell)
{
    constexpr std::string_view kTarget = "reelmint_lib::app";
    constexpr std::chrono::milliseconds kStopLimit = std::chrono::seconds(5);
    const auto state = shell.state<commands::AppState>();
    if (!state)
        return;
    // The smart actions first: their ffmpegs are killed and their unfinished files removed by their own commands.
    if (const std::size_t writing = state->partial_outputs.count(); writing > 0)
        log::info(kTarget, "shutting down: stopping {} smart action(s)", writing);
    state->partial_outputs.stop_all(kStopLimit);
    const std::size_t running = state->queue->running_count();
    log::info(kTarget, "shutting down: stopping the queue ({} job(s) running)", running);
    if (state->queue_task) {
        // The slot is shared, so the task is interrupted and dropped under its lock.
        const std::scoped_lock lock(state->queue_task->lock);
        if (state->queue_task->task) {
            state->queue_task->task->interrupt();
            state->queue_task->task.reset();
        }
    }
    log::info(kTarget, "queue stopped; closing the database");
}

} // namespace reelmint::app
