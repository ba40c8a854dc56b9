#pragma once

// A queue under test: a real database file in a temporary folder, clips made by the real ffmpeg from lavfi
// sources, and a collector that records every queue event with the time it left the channel.

#include "core/time.hpp"
#include "core/uuid.hpp"
#include "db/database.hpp"
#include "db/repository.hpp"
#include "model/job.hpp"
#include "model/preset.hpp"
#include "model/video.hpp"
#include "queue/events.hpp"
#include "queue/manager.hpp"
#include "support/media.hpp"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace reelmint::queue::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using test_support::ClipSpec;
using test_support::TempDir;

// An H.264 + AAC mp4 clip from testsrc2 and a sine tone.
fs::path make_clip(const fs::path& file, const ClipSpec& spec = {});

// H264 crf 30 ultrafast, original size and rate, software only, aac 64 kbit/s, mp4.
model::EncodingPreset fast_preset();
model::EncodingPreset two_pass_preset(std::uint32_t kbps = 200);

// Whether `file` is a media file ffprobe reads with a video stream of about `seconds`.
bool is_valid_media(const fs::path& file, double seconds);

struct RecordedEvent {
    QueueEvent event;
    Clock::time_point at;
};

// Drains a channel on a thread of its own until the channel closes.
class EventCollector {
public:
    explicit EventCollector(QueueEventReceiver rx);
    ~EventCollector();
    EventCollector(const EventCollector&) = delete;
    EventCollector& operator=(const EventCollector&) = delete;

    [[nodiscard]] std::vector<RecordedEvent> snapshot() const;
    // Events about one job, in channel order.
    [[nodiscard]] std::vector<RecordedEvent> for_job(const Uuid& id) const;
    // Waits (up to `timeout`) for an event that satisfies `pred`.
    bool wait_for(const std::function<bool(const QueueEvent&)>& pred, std::chrono::milliseconds timeout);
    // Waits until the channel is closed and drained.
    void join();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<RecordedEvent> m_events;
    std::jthread m_thread;
};

// Whether an event is a status change of `id` to `status`.
bool is_status_change(const QueueEvent& e, const Uuid& id, model::JobStatus status);

// A database, a manager, its event collector and (once started) its dispatch loop.
class QueueFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void make_manager(std::uint8_t parallel_jobs);
    void start_loop();
    // Stops the loop, joins every worker, drops the manager and drains the events.
    void shut_down();

    model::Video add_video(const fs::path& source, std::optional<model::TrimRange> trim = {});
    model::Job add_job(const model::Video& video, const model::EncodingPreset& preset, const fs::path& output,
        model::JobStatus status = model::JobStatus::Queued);
    [[nodiscard]] model::Job job(const Uuid& id) const;
    // Waits until the job's row is in a finished status; false on timeout.
    // The limit only guards against a hang: under a full machine a slow encode can take minutes.
    bool wait_finished(const Uuid& id, std::chrono::seconds timeout = std::chrono::seconds(300));

    std::unique_ptr<TempDir> m_dir;
    std::optional<db::Pool> m_pool;
    std::shared_ptr<QueueManager> m_manager;
    std::unique_ptr<EventCollector> m_events;
    std::optional<DispatchLoop> m_loop;
    Timestamp m_clock; // strictly increasing creation times keep list order predictable
};

// Children of this process that still exist (zombies included).
std::vector<pid_t> child_processes();
std::size_t open_fd_count();
std::size_t thread_count();
// Folders named "rmt-pass-*" in the system temp folder.
std::vector<fs::path> two_pass_folders();

} // namespace reelmint::queue::testing
