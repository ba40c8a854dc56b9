/*
 * Turns each queue event into an event name and a JSON payload, and pushes events from the queue's
 * channel to an emitter. The name comes from the variant's index. The payload comes from a visitor
 * that writes a type tag, the job id and that event's own fields. forward_queue_events blocks on
 * the receiver until the channel is closed and drained.
 */
#include "queue/events.hpp"

#include "core/json.hpp"
#include "core/log.hpp"

namespace reelmint::queue {

namespace {

// Merges the lambdas into one visitor, so std::visit calls the overload for the alternative the
// event holds.
template <class... Fs> struct Overloaded : Fs... {
    using Fs::operator()...;
};

void write_job_id(json::Writer& w, const Uuid& id)
{
    w.key("jobId").string(id.to_string());
}

} // namespace

std::string_view queue_event_name(const QueueEvent& e) noexcept
{
    // Indexed by the order of QueueEvent's alternatives, so adding or reordering alternatives
    // needs the same change here. The static_assert catches only a mismatch in count.
    constexpr std::string_view names[] = {
        "job-status-change",
        "job-progress",
        "job-completed",
        "job-failed",
        "preview-ready",
    };
    static_assert(std::size(names) == std::variant_size_v<QueueEvent>);
    return names[e.index()];
}

std::string write_queue_event(const QueueEvent& e)
{
    json::Writer w;
    w.begin_object();
    std::visit(Overloaded {
                   [&](const event::JobStatusChange& v) {
                       w.key("type").string("jobStatusChange");
                       write_job_id(w, v.job_id);
                       model::write_job_status_entry(w, "oldStatus", v.old_status);
                       model::write_job_status_entry(w, "newStatus", v.new_status);
                   },
                   [&](const event::JobProgress& v) {
                       w.key("type").string("jobProgress");
                       write_job_id(w, v.job_id);
                       model::write_job_progress_entry(w, v.progress);
                   },
                   [&](const event::JobCompleted& v) {
                       w.key("type").string("jobCompleted");
                       write_job_id(w, v.job_id);
                       w.key("outputPath").string(v.output_path);
                       // The notice key is left out, not written as null, when there is no notice.
                       if (v.notice)
                           w.key("notice").string(*v.notice);
                   },
                   [&](const event::JobFailed& v) {
                       w.key("type").string("jobFailed");
                       write_job_id(w, v.job_id);
                       w.key("error").string(v.error);
                   },
                   [&](const event::PreviewReady& v) {
                       w.key("type").string("previewReady");
                       write_job_id(w, v.job_id);
                       w.key("previewPath").string(v.preview_path);
                   },
               },
        e);
    w.end_object();
    return w.take();
}

void forward_queue_events(EventEmitter& emitter, QueueEventReceiver events)
{
    // recv returns nothing only once every sender is gone and the queue is empty, which ends the
    // loop.
    while (auto e = events.recv()) {
        const auto name = queue_event_name(*e);
        auto emitted = emitter.emit(name, write_queue_event(*e));
        // A failed emit is logged and the event is not retried; the loop moves on to the next one.
        if (!emitted)
            log::warn("reelmint_lib", "emit {} failed: {}", name, emitted.error().message());
    }
}

} // namespace reelmint::queue
