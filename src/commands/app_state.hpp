#pragma once

// The one piece of state the program registers with the shell: built once at start-up, then only read. Its
// shared members carry their own synchronisation.

#include "commands/kept_files.hpp"
#include "commands/partial_outputs.hpp"
#include "commands/video_work.hpp"
#include "core/child_process.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "queue/manager.hpp"
#include "shell_api/api.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace reelmint::commands {

// The dispatch loop's task, kept for the life of the process and never awaited.
struct QueueTaskSlot {
    std::mutex lock;
    std::optional<queue::DispatchLoop> task; // guarded by lock
};

// The task that hands queue events to the page. It ends once the queue manager, and with it the channel's last
// sender, is gone.
struct EventForwarder {
    std::jthread thread;
};

// Events from work that may end after the shell is gone: a thumbnail ends on the media workers, which belong to
// the process. A sender passes events on only while this stands; it goes with the state, which the shell drops
// while it still serves, and it waits for an event being passed on.
class LateEvents {
public:
    using Sender = std::function<void(std::string_view event, std::string payload_json)>;

    LateEvents() = default;
    explicit LateEvents(shell::Shell& shell)
        : m_gate(std::make_shared<Gate>(&shell))
    {
    }
    ~LateEvents()
    {
        if (m_gate) {
            const std::scoped_lock lock(m_gate->lock);
            m_gate->shell = nullptr;
        }
    }
    LateEvents(const LateEvents&) = delete;
    LateEvents& operator=(const LateEvents&) = delete;

    [[nodiscard]] Sender sender() const
    {
        return [gate = m_gate](std::string_view event, std::string payload_json) {
            if (!gate)
                return;
            const std::scoped_lock lock(gate->lock);
            if (gate->shell != nullptr)
                (void)gate->shell->emit(event, std::move(payload_json));
        };
    }

private:
    struct Gate {
        explicit Gate(shell::Shell* to)
            : shell(to)
        {
        }
        shell::Shell* shell; // guarded by lock; null once the state is gone
        std::mutex lock;
    };
    std::shared_ptr<Gate> m_gate;
};

struct AppState {
    // The data folder's instance lock: released only after everything below has ended and the database is closed.
    UniqueFd instance_lock;
    // Next, so it goes nearly last: by then the manager is gone and the forwarder has drained the channel and ended.
    std::unique_ptr<EventForwarder> event_forwarder;
    std::filesystem::path app_data_dir;
    std::filesystem::path previews_dir;
    std::filesystem::path thumbnails_dir;
    db::Pool pool; // copies share one pool
    std::shared_ptr<queue::QueueManager> queue;
    std::shared_ptr<QueueTaskSlot> queue_task;
    // Held while a new job's output path is chosen and the job stored.
    mutable std::mutex job_creation;
    // What the page may read through the asset scheme besides the program's own folders: the stored videos' files
    // (told of every video added or removed) and the listed jobs' outputs (read for each check).
    mutable KeptFiles video_paths { stored_video_paths, KeptFiles::Reading::UntilRemoved };
    mutable KeptFiles job_outputs { job_output_paths, KeptFiles::Reading::EachCheck };
    // When the previous run started (after its restart recovery), none when unknown: the jobs interrupted after
    // it are the ones the last shutdown stopped.
    std::optional<Timestamp> previous_run_start {};
    // The work each video has running outside the queue, ended when the video is removed. Shared with the
    // thumbnails, which may still run on the media workers after the state is gone.
    std::shared_ptr<VideoWork> video_work = std::make_shared<VideoWork>();
    // The smart actions' outputs being written, stopped and removed when the program ends.
    mutable PartialOutputs partial_outputs;
    // Last, so it closes first: no late event reaches the shell once the state starts to go.
    LateEvents late_events;
};

} // namespace reelmint::commands
