/*
 * Tests the queue's event layer: how each event variant maps to its emit name and JSON payload, an
 * in-process channel with copyable senders, and the forwarder that drains a channel into an
 * EventEmitter. RecordingEmitter stores every emitted name and payload and fails on one chosen
 * name. LogCapture redirects the global log sink for the length of a test so that warning messages
 * can be collected. The forwarder test relies on the channel buffering sends made before anyone
 * receives, and on recv ending once every sender has been dropped.
 */
#include "core/log.hpp"
#include "queue/events.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace reelmint;
using namespace reelmint::queue;

namespace {

const Uuid kJob = *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
constexpr std::string_view kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Records emits in call order; an emit whose name equals fail_on returns an error and is not
// recorded, which lets a test check that later events still arrive.
struct RecordingEmitter : EventEmitter {
    std::vector<std::pair<std::string, std::string>> seen;
    std::string fail_on; // an event name whose emit fails

    Result<void> emit(std::string_view name, std::string payload) override
    {
        if (name == fail_on)
            return std::unexpected(AppError(err::Internal { "window gone" }));
        seen.emplace_back(std::string(name), std::move(payload));
        return {};
    }
};

// The sink is installed in the constructor and cleared in the destructor, tying the capture to its
// scope; the mutex guards lines because the sink may be called from another thread such as the
// forwarder.
struct LogCapture {
    std::mutex mutex;
    std::vector<std::string> lines;
    LogCapture()
    {
        log::set_sink([this](log::Level level, std::string_view, std::string_view message) {
            std::lock_guard lock(mutex);
            if (level == log::Level::Warn)
                lines.emplace_back(message);
        });
    }
    // Clearing the sink stops any later log call from reaching this object after it has been
    // destroyed.
    ~LogCapture() { log::set_sink({}); }
};

} // namespace

TEST(QueueEventJson, EachVariantHasItsNameAndForm)
{
    // eta_seconds is left empty to check that it is written as null; percent 50 comes out as 50.0
    // because the field is a float.
    model::JobProgress progress {
        .percent = 50, .current_fps = 24.5F, .current_speed = 1.25F, .eta_seconds = {}, .frames_processed = 120
    };
    struct Case {
        QueueEvent event;
        std::string_view name;
        std::string json;
    };
    const std::string id(kId);
    const Case cases[] = {
        { event::JobStatusChange { kJob, model::JobStatus::Approved, model::JobStatus::Running }, "job-status-change",
            R"({"type":"jobStatusChange","jobId":")" + id + R"(","oldStatus":"approved","newStatus":"running"})" },
        { event::JobProgress { kJob, progress }, "job-progress",
            R"({"type":"jobProgress","jobId":")" + id
                + R"(","progress":{"percent":50.0,"currentFps":24.5,"currentSpeed":1.25,"etaSeconds":null,"framesProcessed":120}})" },
        { event::JobCompleted { kJob, "/out/a \"b\".mp4" }, "job-completed",
            R"({"type":"jobCompleted","jobId":")" + id + R"(","outputPath":"/out/a \"b\".mp4"})" },
        { event::JobCompleted { kJob, "/o.mp4", "NVENC is not available" }, "job-completed",
            R"({"type":"jobCompleted","jobId":")" + id
                + R"(","outputPath":"/o.mp4","notice":"NVENC is not available"})" },
        { event::JobFailed { kJob, "ffmpeg exited with code 1: bad" }, "job-failed",
            R"({"type":"jobFailed","jobId":")" + id + R"(","error":"ffmpeg exited with code 1: bad"})" },
        { event::PreviewReady { kJob, "/p.mp4" }, "preview-ready",
            R"({"type":"previewReady","jobId":")" + id + R"(","previewPath":"/p.mp4"})" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(queue_event_name(c.event), c.name);
        EXPECT_EQ(write_queue_event(c.event), c.json);
    }
}

TEST(QueueEventJson, EtaIsWrittenWhenKnown)
{
    model::JobProgress progress {
        .percent = 12.5F, .current_fps = 0, .current_speed = 0, .eta_seconds = 7, .frames_processed = 0
    };
    const auto json = write_queue_event(event::JobProgress { kJob, progress });
    // A known ETA is written as the integer 7, while zero float fields are written as 0.0.
    EXPECT_NE(json.find(R"("progress":{"percent":12.5,"currentFps":0.0,"currentSpeed":0.0,"etaSeconds":7,)"),
        std::string::npos)
        << json;
}

TEST(Channel, KeepsOrderAndEndsWhenEverySenderIsGone)
{
    // tx2 is a second sender on the same channel; the receiver reports the end of the stream only
    // after both senders are gone.
    auto [tx, rx] = make_channel<int>();
    auto tx2 = tx;
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(tx2.send(2));
    // The thread owns tx2 and drops it when it finishes; joining ensures all 998 sends are done
    // before tx is dropped.
    std::jthread producer([t = std::move(tx2)]() mutable {
        for (int i = 3; i <= 1000; ++i)
            t.send(i);
    });
    producer.join();
    {
        // Dropping the last sender lets recv return empty once the buffered values are drained,
        // instead of blocking, which ends the loop below.
        auto dropped = std::move(tx);
    }
    std::vector<int> got;
    while (auto v = rx.recv())
        got.push_back(*v);
    ASSERT_EQ(got.size(), 1000U);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(got[static_cast<std::size_t>(i)], i + 1);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone)
{
    auto [tx, rx] = make_channel<std::string>();
    {
        // Once the receiver has been dropped, send reports failure.
        auto gone = std::move(rx);
    }
    EXPECT_FALSE(tx.send("x"));
}

TEST(Channel, ReceiverWaitsForALateSender)
{
    auto [tx, rx] = make_channel<int>();
    // recv blocks until the delayed send arrives, then returns empty after the thread has dropped
    // its sender.
    std::jthread late([t = std::move(tx)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        t.send(7);
    });
    EXPECT_EQ(rx.recv(), 7);
    late.join();
    EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(ForwardQueueEvents, DeliversEventsSentBeforeItStartsInOrderAndSurvivesAFailedEmit)
{
    LogCapture logs;
    auto [tx, rx] = make_channel<QueueEvent>();
    // All four events are queued before the forwarder starts, so this checks that buffered events
    // are not lost.
    tx.send(event::JobStatusChange { kJob, model::JobStatus::Queued, model::JobStatus::Running });
    tx.send(event::JobFailed { kJob, "boom" });
    tx.send(event::JobStatusChange { kJob, model::JobStatus::Running, model::JobStatus::Failed });
    tx.send(event::JobCompleted { kJob, "/o.mp4" });

    RecordingEmitter emitter;
    emitter.fail_on = "job-failed";
    std::jthread forwarder([&emitter, r = std::move(rx)]() mutable { forward_queue_events(emitter, std::move(r)); });
    {
        // Dropping the only sender lets the forwarder's loop end so that join returns.
        auto closing = std::move(tx);
    }
    forwarder.join();

    // The failing job-failed emit is skipped and logged once as a warning, and the two events
    // after it are still delivered in their original order.
    ASSERT_EQ(emitter.seen.size(), 3U);
    EXPECT_EQ(emitter.seen[0].first, "job-status-change");
    EXPECT_NE(emitter.seen[0].second.find(R"("newStatus":"running")"), std::string::npos);
    EXPECT_EQ(emitter.seen[1].first, "job-status-change");
    EXPECT_NE(emitter.seen[1].second.find(R"("newStatus":"failed")"), std::string::npos);
    EXPECT_EQ(emitter.seen[2].first, "job-completed");
    ASSERT_EQ(logs.lines.size(), 1U);
    EXPECT_EQ(logs.lines[0], "emit job-failed failed: internal error: window gone");
}
