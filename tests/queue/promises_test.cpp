// What the settings and the page promised about a job holds when it runs: a forced hardware encoder this machine
// lacks falls back to software and the job says so; a job limited to a maximum duration ends there and counts as
// complete.

#include "fixture.hpp"

#include "ffmpeg/hwaccel.hpp"
#include "ffmpeg/probe.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace reelmint;
using namespace reelmint::queue;
using namespace reelmint::queue::testing;
using namespace std::chrono_literals;
using model::JobStatus;

namespace {

class Promises : public QueueFixture { };

const event::JobCompleted* completion_of(const std::vector<RecordedEvent>& events)
{
    for (const RecordedEvent& e : events) {
        if (const auto* c = std::get_if<event::JobCompleted>(&e.event))
            return c;
    }
    return nullptr;
}

// NVENC forced in the settings on a machine where it cannot run (here: no NVIDIA device, while Debian's ffmpeg
// still names its encoders): the settings promise software then, not "Cannot load libcuda.so.1".
TEST_F(Promises, AForcedBackendThisMachineLacksConvertsInSoftwareAndSaysSo)
{
    auto detected = ffmpeg::detect_hw_accel();
    ASSERT_TRUE(detected.has_value()) << detected.error().message();
    if (std::ranges::any_of(*detected, [](const auto& b) { return b.backend == model::HwBackend::Nvenc && b.h264; }))
        GTEST_SKIP() << "NVENC works on this machine";

    make_manager(1);
    auto settings = db::load_settings(*m_pool);
    ASSERT_TRUE(settings.has_value());
    settings->forced_hw_backend = model::HwBackend::Nvenc;
    ASSERT_TRUE(db::store_settings(*m_pool, *settings).has_value());

    model::EncodingPreset preset = fast_preset();
    preset.video.hw_acceleration = model::hw::Auto {};
    const auto video = add_video(make_clip(m_dir->path() / "in.mp4", { .seconds = 1.0 }));
    const auto output = m_dir->path() / "out.mp4";
    const auto queued = add_job(video, preset, output);
    start_loop();
    ASSERT_TRUE(wait_finished(queued.id));
    shut_down();

    const auto row = job(queued.id);
    ASSERT_EQ(row.status, JobStatus::Completed) << row.error.value_or("");
    EXPECT_TRUE(is_valid_media(output, 1.0));
    const auto events = m_events->for_job(queued.id);
    const auto* completed = completion_of(events);
    ASSERT_NE(completed, nullptr);
    EXPECT_EQ(completed->notice, "NVENC is not available on this machine, so this was encoded in software.");
}

// Reels takes 60 seconds; here a 4-second clip limited to 2.5 seconds. The job ends at the limit, in one run or two,
// and is no "source ended early" failure: the length it expects is the limited one.
TEST_F(Promises, AJobWithAMaximumDurationEndsThereAndCompletes)
{
    make_manager(2);
    const auto video = add_video(make_clip(m_dir->path() / "in.mp4", { .seconds = 4.0 }));
    std::vector<std::pair<model::Job, fs::path>> jobs;
    for (auto preset : { fast_preset(), two_pass_preset() }) {
        preset.max_duration_seconds = 2.5;
        const auto output = m_dir->path() / (std::to_string(jobs.size()) + ".mp4");
        jobs.emplace_back(add_job(video, preset, output), output);
    }
    start_loop();
    for (const auto& [queued, output] : jobs)
        ASSERT_TRUE(wait_finished(queued.id));
    shut_down();

    for (const auto& [queued, output] : jobs) {
        const auto row = job(queued.id);
        ASSERT_EQ(row.status, JobStatus::Completed) << row.error.value_or("");
        EXPECT_TRUE(is_valid_media(output, 2.5)) << output;
        EXPECT_FLOAT_EQ(row.progress.percent, 100.0F);
    }
}

} // namespace
