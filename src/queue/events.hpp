#pragma once

#include "core/error.hpp"
#include "core/uuid.hpp"
#include "model/job.hpp"
#include "queue/channel.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace reelmint::queue {

namespace event {
struct JobStatusChange {
    Uuid job_id;
    model::JobStatus old_status {};
    model::JobStatus new_status {};
    bool operator==(const JobStatusChange&) const = default;
};
struct JobProgress {
    Uuid job_id;
    model::JobProgress progress;
    bool operator==(const JobProgress&) const = default;
};
struct JobCompleted {
    Uuid job_id;
    std::string output_path;
    // What the user should know about how it was made (a forced hardware encoder that fell back to software).
    std::optional<std::string> notice {};
    bool operator==(const JobCompleted&) const = default;
};
struct JobFailed {
    Uuid job_id;
    std::string error;
    bool operator==(const JobFailed&) const = default;
};
struct PreviewReady {
    Uuid job_id;
    std::string preview_path;
    bool operator==(const PreviewReady&) const = default;
};
} // namespace event

// Everything the queue tells the page.
using QueueEvent = std::variant<event::JobStatusChange, event::JobProgress, event::JobCompleted, event::JobFailed,
    event::PreviewReady>;

using QueueEventSender = Sender<QueueEvent>;
using QueueEventReceiver = Receiver<QueueEvent>;

// "job-status-change", "job-progress", "job-completed", "job-failed", "preview-ready".
[[nodiscard]] std::string_view queue_event_name(const QueueEvent& e) noexcept;
// The payload: {"type":"jobStatusChange","jobId":...,...}.
[[nodiscard]] std::string write_queue_event(const QueueEvent& e);

// Where events go: the desktop shell implements it; the forwarder needs only success or a printable failure.
class EventEmitter {
public:
    virtual ~EventEmitter() = default;
    [[nodiscard]] virtual Result<void> emit(std::string_view name, std::string json_payload) = 0;
};

// Emits every event, one at a time and in channel order, until the channel is closed and drained.
// A failed emit costs only that event (logged as a warning).
void forward_queue_events(EventEmitter& emitter, QueueEventReceiver events);

} // namespace reelmint::queue
