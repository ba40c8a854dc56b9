#include "fixture.hpp"

#include "core/output_path.hpp"
#include "queue/two_pass_folder.hpp"
#include "queue/worker.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <system_error>

using namespace reelmint;
using namespace reelmint::queue;
using namespace reelmint::queue::testing;
using namespace std::chrono_literals;
using model::JobStatus;

namespace {

void write_file(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

std::string read_file(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::vector<event::JobProgress> progress_events(const std::vector<RecordedEvent>& events)
{
    std::vector<event::JobProgress> out;
    for (const auto& e : events)
        if (const auto* p = std::get_if<event::JobProgress>(&e.event))
            out.push_back(*p);
    return out;
}

// The job's events without its progress samples, as (type index, status pair or text) for easy comparison.
std::vector<std::string> milestones(const std::vector<RecordedEvent>& events)
{
    std::vector<std::string> out;
    for (const auto& e : events) {
        if (const auto* s = std::get_if<event::JobStatusChange>(&e.event))
            out.push_back(std::string(model::job_status_text(s->old_status)) + "->"
                + std::string(model::job_status_text(s->new_status)));
        else if (const auto* c = std::get_if<event::JobCompleted>(&e.event))
            out.push_back("completed " + c->output_path);
        else if (const auto* f = std::get_if<event::JobFailed>(&e.event))
            out.push_back("failed " + f->error);
    }
    return out;
}

// A tiny clip whose encode with slow_preset() (scaled up, x264 at its slowest) takes a few seconds: long enough
// to see several progress samples and to cancel in the middle.
ClipSpec slow_clip()
{
    return { .seconds = 3.0, .rate = "25", .size = "160x120" };
}

model::EncodingPreset slow_preset()
{
    auto p = fast_preset();
    p.video.resolution = model::resolution::Custom { 1280, 720 };
    p.video.fit_mode = model::FitMode::Squish;
    p.video.quality_mode = model::quality::Crf { 18 };
    p.video.speed_preset = model::SpeedPreset::Veryslow;
    return p;
}

class QueueTest : public QueueFixture {
protected:
    // Whether the job reported some progress within 30 s: its encoder is running.
    bool saw_progress(const Uuid& id)
    {
        return m_events->wait_for(
            [&](const QueueEvent& e) {
                const auto* p = std::get_if<event::JobProgress>(&e);
                return p != nullptr && p->job_id == id && p->progress.percent > 0;
            },
            30s);
    }
};

} // namespace

TEST_F(QueueTest, QueuedJobConvertsWithItsStatusChangesProgressAndEventsInOrder)
{
    make_manager(1);
    const auto source = make_clip(m_dir->path() / "in.mp4", slow_clip());
    const auto video = add_video(source);
    const auto output = m_dir->path() / "out" / "nested" / "result.mp4"; // missing folders are created
    const auto queued = add_job(video, slow_preset(), output);
    start_loop();

    ASSERT_TRUE(wait_finished(queued.id));
    shut_down();

    const auto row = job(queued.id);
    EXPECT_EQ(row.status, JobStatus::Completed);
    EXPECT_TRUE(row.started_at.has_value());
    EXPECT_TRUE(row.finished_at.has_value());
    EXPECT_LE(*row.started_at, *row.finished_at);
    EXPECT_EQ(row.error, std::nullopt);
    EXPECT_TRUE(is_valid_media(output, 3.0));

    const auto events = m_events->for_job(queued.id);
    EXPECT_EQ(milestones(events),
        (std::vector<std::string> { "queued->running", "running->completed", "completed " + output.string() }));
    // Every sample of the run is out before the final status.
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(std::holds_alternative<event::JobStatusChange>(events.front().event));
    const auto last_status = std::find_if(events.begin(), events.end(),
        [&](const RecordedEvent& e) { return is_status_change(e.event, queued.id, JobStatus::Completed); });
    EXPECT_EQ(std::count_if(last_status, events.end(),
                  [](const RecordedEvent& e) { return std::holds_alternative<event::JobProgress>(e.event); }),
        0);

    // Several samples, rising, spaced by the throttle (the last one, from the final block, may come sooner).
    const auto samples = progress_events(events);
    ASSERT_GE(samples.size(), 3U) << "the encode was too quick to show throttling";
    std::vector<Clock::time_point> sent;
    for (const auto& e : events)
        if (std::holds_alternative<event::JobProgress>(e.event))
            sent.push_back(e.at);
    // Samples are taken at least 500 ms apart; storing them first adds a little jitter to when they are sent.
    for (std::size_t i = 1; i + 1 < sent.size(); ++i)
        EXPECT_GE(sent[i] - sent[i - 1], 250ms) << "sample " << i;
    const auto run_time = sent.back() - events.front().at;
    EXPECT_LE(samples.size(), static_cast<std::size_t>(run_time / 500ms) + 2);
    for (std::size_t i = 1; i < samples.size(); ++i)
        EXPECT_GE(samples[i].progress.percent, samples[i - 1].progress.percent);
    EXPECT_GT(samples.back().progress.percent, 95.0F);
    EXPECT_GT(samples.back().progress.frames_processed, 0U);
    // The row holds the last sample sent.
    EXPECT_EQ(row.progress, samples.back().progress);
}

TEST_F(QueueTest, TwoPassJobSpansBothRangesAndLeavesNoTemporaryFolder)
{
    make_manager(1);
    const auto source = make_clip(m_dir->path() / "in.mp4", { .seconds = 2.0 });
    const auto video = add_video(source);
    const auto output = m_dir->path() / "two.mp4";
    const auto queued = add_job(video, two_pass_preset(), output);
    start_loop();
    ASSERT_TRUE(wait_finished(queued.id));
    shut_down();

    EXPECT_EQ(job(queued.id).status, JobStatus::Completed);
    EXPECT_TRUE(is_valid_media(output, 2.0));
    EXPECT_TRUE(two_pass_folders().empty());

    const auto samples = progress_events(m_events->for_job(queued.id));
    ASSERT_GE(samples.size(), 2U);
    // First pass within [0, 50], then second pass within [50, 100], in that order.
    bool second = false;
    for (const auto& s : samples) {
        if (s.progress.percent > 50.0F)
            second = true;
        if (second)
            EXPECT_GE(s.progress.percent, 50.0F);
        else
            EXPECT_LE(s.progress.percent, 50.0F);
    }
    EXPECT_TRUE(second);
    EXPECT_GT(samples.back().progress.percent, 95.0F);
}

TEST_F(QueueTest, FailingEncodeStoresTheErrorTailAndLeavesNothingOfItsOwn)
{
    make_manager(1);
    const auto source = make_clip(m_dir->path() / "gone.mp4");
    const auto video = add_video(source);
    fs::remove(source); // probed, then lost: ffmpeg starts and fails to open it
    const auto output = m_dir->path() / "failed.mp4";
    // Stored straight into the database, past the free-name rule: a file there is still not the job's to remove.
    write_file(output, "the user's own file");
    const auto queued = add_job(video, fast_preset(), output);
    start_loop();
    ASSERT_TRUE(wait_finished(queued.id));
    shut_down();

    const auto row = job(queued.id);
    EXPECT_EQ(row.status, JobStatus::Failed);
    ASSERT_TRUE(row.error.has_value());
    EXPECT_TRUE(row.error->starts_with("ffmpeg exited with code 1: ")) << *row.error;
    EXPECT_NE(row.error->find("No such file or directory"), std::string::npos) << *row.error;
    EXPECT_TRUE(row.finished_at.has_value());
    EXPECT_EQ(read_file(output), "the user's own file");
    EXPECT_FALSE(fs::exists(partial_output_path(output, queued.id.to_string())));
    EXPECT_EQ(milestones(m_events->for_job(queued.id)),
        (std::vector<std::string> { "queued->running", "running->failed", "failed " + *row.error }));
}

// MKV and AVI files from cameras and downloads carry uneven timestamps; both passes must see the same frames or
// x264 refuses (or crashes in) the second pass.
TEST_F(QueueTest, TwoPassJobOfASourceWithUnevenTimestampsCompletesInEveryContainer)
{
    make_manager(1);
    const auto source = m_dir->path() / "camera - take 1.mkv";
    auto made = run_and_capture(
        { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-f", "lavfi",
            "-i", "sine=duration=4", "-c:v", "mpeg4", "-q:v", "3", "-c:a", "aac", "-shortest", source.string() });
    ASSERT_TRUE(made && made->status.success());
    const auto video = add_video(source);
    std::vector<std::pair<model::Job, fs::path>> jobs;
    for (const auto container : { model::Container::Mp4, model::Container::Mkv, model::Container::Mov }) {
        auto preset = two_pass_preset(800);
        preset.container = container;
        const auto output = m_dir->path()
            / ("out."
                + std::string(container == model::Container::Mp4 ? "mp4"
                        : container == model::Container::Mkv     ? "mkv"
                                                                 : "mov"));
        jobs.emplace_back(add_job(video, preset, output), output);
    }
    start_loop();
    for (const auto& [queued, output] : jobs) {
        ASSERT_TRUE(wait_finished(queued.id));
        const auto row = job(queued.id);
        EXPECT_EQ(row.status, JobStatus::Completed) << output << ": " << row.error.value_or("");
        EXPECT_TRUE(is_valid_media(output, 4.0)) << output;
    }
    shut_down();
}

TEST_F(QueueTest, TwoPassFolderIsRemovedWhenTheFirstPassFails)
{
    make_manager(1);
    const auto source = make_clip(m_dir->path() / "gone.mp4");
    const auto video = add_video(source);
    fs::remove(source);
    const auto queued = add_job(video, two_pass_preset(), m_dir->path() / "x.mp4");
    start_loop();
    ASSERT_TRUE(wait_finished(queued.id));
    shut_down();
    EXPECT_EQ(job(queued.id).status, JobStatus::Failed);
    EXPECT_TRUE(two_pass_folders().empty());
}

TEST_F(QueueTest, FailuresBeforeFfmpegStartsLeaveAnExistingOutputAlone)
{
    make_manager(2);
    const auto source = make_clip(m_dir->path() / "in.mp4");

    // No metadata: fails before the job is marked running.
    auto unprobed = add_video(m_dir->path() / "never-probed.mp4");
    const auto keep_a = m_dir->path() / "a.mp4";
    write_file(keep_a, "earlier good output");
    const auto no_metadata = add_job(unprobed, fast_preset(), keep_a);

    // A trim past the end: the argument builder refuses, after the job was marked running.
    auto trimmed = add_video(source, model::TrimRange { 0.0, 30.0 });
    const auto keep_b = m_dir->path() / "b.mp4";
    write_file(keep_b, "earlier good output");
    const auto bad_args = add_job(trimmed, fast_preset(), keep_b);

    // An output folder that cannot be made because a file has its name: the error names the folder.
    write_file(m_dir->path() / "taken", "a file, not a folder");
    const auto no_folder = add_job(add_video(source), fast_preset(), m_dir->path() / "taken" / "sub" / "c.mp4");

    start_loop();
    ASSERT_TRUE(wait_finished(no_metadata.id));
    ASSERT_TRUE(wait_finished(bad_args.id));
    ASSERT_TRUE(wait_finished(no_folder.id));
    shut_down();

    const auto a = job(no_metadata.id);
    EXPECT_EQ(a.status, JobStatus::Failed);
    EXPECT_EQ(a.error, "invalid encoding config: video has no metadata");
    EXPECT_EQ(a.started_at, std::nullopt);
    EXPECT_EQ(read_file(keep_a), "earlier good output");
    EXPECT_EQ(milestones(m_events->for_job(no_metadata.id)),
        (std::vector<std::string> {
            "queued->running", "running->failed", "failed invalid encoding config: video has no metadata" }));

    const auto b = job(bad_args.id);
    EXPECT_EQ(b.status, JobStatus::Failed);
    ASSERT_TRUE(b.error.has_value());
    EXPECT_TRUE(b.error->starts_with("invalid trim range: start=0 end=30 duration=")) << *b.error;
    EXPECT_TRUE(b.started_at.has_value());
    EXPECT_EQ(read_file(keep_b), "earlier good output");

    EXPECT_EQ(job(no_folder.id).error,
        "io error: cannot create the folder " + (m_dir->path() / "taken" / "sub").string()
            + ": Not a directory (os error 20)");
}

TEST_F(QueueTest, AnOutputFolderThatTakesNoFileFailsTheJobNamingTheFolderBeforeFfmpegRuns)
{
    make_manager(1);
    const auto video = add_video(make_clip(m_dir->path() / "in.mp4"));
    // /sys is there but takes no new file, not even from root.
    const auto queued = add_job(video, fast_preset(), "/sys/in_converted.mp4");
    start_loop();
    ASSERT_TRUE(wait_finished(queued.id));
    shut_down();
    const auto row = job(queued.id);
    EXPECT_EQ(row.status, JobStatus::Failed);
    EXPECT_EQ(row.error, "io error: cannot write to the output folder /sys: Permission denied (os error 13)");
    EXPECT_EQ(row.started_at, std::nullopt) << "no ffmpeg ran";
}

TEST_F(QueueTest, TwoParallelSlotsNeverRunMoreThanTwoOfFiveJobs)
{
    make_manager(2);
    const auto source = make_clip(m_dir->path() / "in.mp4", { .seconds = 2.0, .size = "320x240" });
    const auto video = add_video(source);
    auto preset = fast_preset();
    preset.video.speed_preset = model::SpeedPreset::Slow;
    std::vector<model::Job> jobs;
    for (int i = 0; i < 5; ++i)
        jobs.push_back(add_job(video, preset, m_dir->path() / ("p" + std::to_string(i) + ".mp4")));

    std::atomic<bool> watching = true;
    std::atomic<std::size_t> most_children = 0;
    std::atomic<std::size_t> most_entries = 0;
    std::jthread watcher([&] {
        while (watching) {
            most_children = std::max(most_children.load(), child_processes().size());
            most_entries = std::max(most_entries.load(), m_manager->running_count());
            std::this_thread::sleep_for(2ms);
        }
    });
    start_loop();
    for (const auto& j : jobs)
        ASSERT_TRUE(wait_finished(j.id));
    watching = false;
    watcher.join();
    shut_down();

    EXPECT_LE(most_children.load(), 2U);
    EXPECT_EQ(most_entries.load(), 2U);

    // Events say the same: dispatches minus finishes never exceed two, and the oldest jobs went first.
    int live = 0;
    int most_live = 0;
    std::vector<Uuid> dispatch_order;
    for (const auto& e : m_events->snapshot()) {
        if (const auto* s = std::get_if<event::JobStatusChange>(&e.event)) {
            if (s->new_status == JobStatus::Running) {
                ++live;
                dispatch_order.push_back(s->job_id);
            } else {
                --live;
            }
            most_live = std::max(most_live, live);
        }
    }
    EXPECT_EQ(most_live, 2);
    ASSERT_EQ(dispatch_order.size(), 5U);
    EXPECT_TRUE((dispatch_order[0] == jobs[0].id && dispatch_order[1] == jobs[1].id)
        || (dispatch_order[0] == jobs[1].id && dispatch_order[1] == jobs[0].id));
    for (const auto& j : jobs) {
        EXPECT_EQ(job(j.id).status, JobStatus::Completed);
        EXPECT_TRUE(is_valid_media(j.output_path, 2.0));
    }
}

TEST_F(QueueTest, CancelDuringTheEncodeEndsCancelledWithNoOutputAndNoProcess)
{
    make_manager(1);
    const auto source = make_clip(m_dir->path() / "in.mp4", slow_clip());
    const auto video = add_video(source);
    const auto output = m_dir->path() / "cancelled.mp4";
    const auto queued = add_job(video, slow_preset(), output);
    start_loop();

    ASSERT_TRUE(saw_progress(queued.id));
    EXPECT_FALSE(child_processes().empty());
    EXPECT_TRUE(cancel_running_job(*m_manager, queued.id));
    ASSERT_TRUE(wait_finished(queued.id));
    shut_down();

    const auto row = job(queued.id);
    EXPECT_EQ(row.status, JobStatus::Cancelled);
    EXPECT_EQ(row.error, "ffmpeg process was cancelled");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(child_processes().empty());
    EXPECT_EQ(milestones(m_events->for_job(queued.id)),
        (std::vector<std::string> { "queued->running", "running->cancelled" }));
}

// Eight software encodes fill every core: the encoder runs nicer than the program, so the window still gets the
// processor the moment the user acts.
TEST_F(QueueTest, TheEncoderOfAConversionRunsAtBackgroundPriority)
{
    make_manager(1);
    const auto source = make_clip(m_dir->path() / "in.mp4", slow_clip());
    const auto video = add_video(source);
    const auto queued = add_job(video, slow_preset(), m_dir->path() / "out.mp4");
    start_loop();

    ASSERT_TRUE(saw_progress(queued.id));
    errno = 0;
    const int ours = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    const auto children = child_processes();
    ASSERT_EQ(children.size(), 1U) << "the job's ffmpeg";
    EXPECT_EQ(test_support::process_niceness(children.front()), std::min(ours + kBackgroundNiceness, 19));
    EXPECT_TRUE(cancel_running_job(*m_manager, queued.id));
    ASSERT_TRUE(wait_finished(queued.id));
    shut_down();
}

TEST_F(QueueTest, CancelDuringTheFirstPassNeverStartsTheSecond)
{
    make_manager(1);
    const auto source = make_clip(m_dir->path() / "in.mp4", { .seconds = 8.0 });
    const auto video = add_video(source);
    auto preset = slow_preset();
    preset.video.quality_mode = model::quality::TwoPass { 2000 };
    const auto output = m_dir->path() / "cancelled.mp4";
    const auto queued = add_job(video, preset, output);
    start_loop();
    ASSERT_TRUE(m_events->wait_for(
        [&](const QueueEvent& e) {
            const auto* p = std::get_if<event::JobProgress>(&e);
            return p != nullptr && p->job_id == queued.id;
        },
        30s));
    EXPECT_TRUE(cancel_running_job(*m_manager, queued.id));
    ASSERT_TRUE(wait_finished(queued.id));
    shut_down();

    EXPECT_EQ(job(queued.id).status, JobStatus::Cancelled);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(two_pass_folders().empty());
    EXPECT_TRUE(child_processes().empty());
    for (const auto& s : progress_events(m_events->for_job(queued.id)))
        EXPECT_LE(s.progress.percent, 50.0F);
}

TEST_F(QueueTest, CancelBeforeFfmpegStartsWinsWithoutConverting)
{
    // The worker runs directly here so the cancel lands deterministically after dispatch and before the
    // first run, when there is no process to kill.
    make_manager(1);
    const auto source = make_clip(m_dir->path() / "in.mp4");
    const auto video = add_video(source);
    const auto output = m_dir->path() / "never.mp4";
    const auto queued = add_job(video, fast_preset(), output);

    auto permit = m_manager->try_take_permit();
    ASSERT_TRUE(permit);
    auto running = std::make_shared<RunningJob>();
    m_manager->insert_running_job(queued.id, running);
    EXPECT_FALSE(cancel_running_job(*m_manager, queued.id)); // nothing to kill yet
    run_job(m_manager, queued, std::move(*permit), running);

    const auto row = job(queued.id);
    EXPECT_EQ(row.status, JobStatus::Cancelled);
    EXPECT_EQ(row.error, "ffmpeg process was cancelled");
    EXPECT_EQ(row.started_at, std::nullopt); // never marked running
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(m_manager->is_running(queued.id));
    EXPECT_TRUE(m_manager->try_take_permit().has_value()); // the permit came back
    shut_down();
    EXPECT_EQ(milestones(m_events->for_job(queued.id)), (std::vector<std::string> { "running->cancelled" }));
}

TEST_F(QueueTest, CancelWhileFfmpegIsStartingStopsItBeforeItEncodes)
{
    // The start of ffmpeg is made slow on purpose: the cancel lands after the worker's own checks and before the
    // child is in the job's slot, when there is nothing to kill yet.
    make_manager(1);
    const auto source = make_clip(m_dir->path() / "in.mp4", slow_clip());
    const auto video = add_video(source);
    const auto output = m_dir->path() / "never.mp4";
    const auto queued = add_job(video, slow_preset(), output);

    auto permit = m_manager->try_take_permit();
    ASSERT_TRUE(permit);
    auto running = std::make_shared<RunningJob>();
    bool killed_something = true;
    running->on_started = [&] {
        killed_something
            = std::async(std::launch::async, [&] { return cancel_running_job(*m_manager, queued.id); }).get();
    };
    m_manager->insert_running_job(queued.id, running);
    run_job(m_manager, queued, std::move(*permit), running);

    EXPECT_FALSE(killed_something);
    const auto row = job(queued.id);
    EXPECT_EQ(row.status, JobStatus::Cancelled);
    EXPECT_EQ(row.progress.frames_processed, 0U) << "ffmpeg was stopped before it encoded a frame";
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(child_processes().empty());
    shut_down();
    EXPECT_TRUE(progress_events(m_events->for_job(queued.id)).empty());
}

TEST_F(QueueTest, CancelStoredBeforeTheWorkerStartsIsKeptAndTheWorkerEndsQuietly)
{
    // The dispatch loop read the job as waiting; a cancel then found no worker in the map (the entry was not yet
    // there) and stored `cancelled`. The worker that starts from the older read must not convert the job.
    make_manager(1);
    const auto source = make_clip(m_dir->path() / "in.mp4");
    const auto video = add_video(source);
    for (const JobStatus dispatched : { JobStatus::Queued, JobStatus::Approved }) {
        SCOPED_TRACE(std::string(model::job_status_text(dispatched)));
        const auto output = m_dir->path() / ("never-" + std::string(model::job_status_text(dispatched)) + ".mp4");
        const auto listed = add_job(video, fast_preset(), output, dispatched);
        ASSERT_EQ(db::cancel_unfinished_job(*m_pool, listed.id, Timestamp::now(), "cancelled by user"), true);
        const auto cancelled = job(listed.id);

        auto permit = m_manager->try_take_permit();
        ASSERT_TRUE(permit);
        auto running = std::make_shared<RunningJob>();
        m_manager->insert_running_job(listed.id, running);
        run_job(m_manager, listed, std::move(*permit), running);

        EXPECT_EQ(job(listed.id), cancelled); // neither `running` nor a final write of the worker's own
        EXPECT_FALSE(fs::exists(output));
        EXPECT_FALSE(m_manager->is_running(listed.id));
        EXPECT_TRUE(m_manager->try_take_permit().has_value()); // the permit came back
    }
    EXPECT_TRUE(child_processes().empty());
    shut_down();
    const auto jobs = db::fetch_jobs(*m_pool).value();
    for (const auto& j : jobs)
        EXPECT_TRUE(milestones(m_events->for_job(j.id)).empty()) << "the cancel itself tells the page";
}

// The cancel command stored the job's end while its stopped worker was still on the way out. The worker's own end
// of the cancelled run must leave that row as a reader saw it, and tell the page nothing the cancel did not.
TEST_F(QueueTest, ACancelStoredFirstIsTheOnlyEndTheStoppedWorkerLeaves)
{
    make_manager(1);
    const auto video = add_video(make_clip(m_dir->path() / "in.mp4"));
    const auto running = add_job(video, fast_preset(), m_dir->path() / "out.mp4", JobStatus::Running);
    ASSERT_EQ(db::cancel_unfinished_job(*m_pool, running.id, Timestamp::now(), "cancelled by user"), true);
    const auto cancelled = job(running.id);

    finish_job(*m_manager, running, Unexpected(err::Cancelled {}), Permit {});

    EXPECT_EQ(job(running.id), cancelled);
    shut_down();
    EXPECT_TRUE(milestones(m_events->for_job(running.id)).empty());
}

TEST_F(QueueTest, OnlyQueuedAndApprovedJobsAreDispatchedAndAPollFindsThemWithoutAWake)
{
    make_manager(4);
    const auto source = make_clip(m_dir->path() / "in.mp4");
    const auto video = add_video(source);
    const auto approved = add_job(video, fast_preset(), m_dir->path() / "approved.mp4", JobStatus::Approved);
    std::vector<model::Job> untouched;
    for (auto status : { JobStatus::AwaitingApproval, JobStatus::GeneratingPreview, JobStatus::Running,
             JobStatus::Cancelled, JobStatus::Failed })
        untouched.push_back(add_job(video, fast_preset(), m_dir->path() / "no.mp4", status));

    // No wake: the first scan comes from the poll.
    m_loop.emplace(start_dispatch_loop(m_manager));
    const auto start = Clock::now();
    ASSERT_TRUE(wait_finished(approved.id, 20s));
    EXPECT_GE(Clock::now() - start, 1500ms);
    shut_down();

    EXPECT_EQ(job(approved.id).status, JobStatus::Completed);
    EXPECT_EQ(milestones(m_events->for_job(approved.id)).front(), "approved->running");
    for (const auto& j : untouched) {
        EXPECT_EQ(job(j.id).status, j.status);
        EXPECT_TRUE(m_events->for_job(j.id).empty());
    }
    EXPECT_FALSE(fs::exists(m_dir->path() / "no.mp4"));
}

TEST_F(QueueTest, AJobWhoseWorkerCannotStartStaysQueuedAndThePageIsToldSo)
{
    make_manager(1);
    const auto video = add_video(make_clip(m_dir->path() / "in.mp4"));
    const auto output = m_dir->path() / "out.mp4";
    const auto queued = add_job(video, fast_preset(), output);

    // A fake starter standing in for a system out of threads: the first start fails, later ones get a thread.
    std::atomic<int> starts = 0;
    m_loop.emplace(m_manager, [&starts](std::move_only_function<void()> body) {
        if (starts.fetch_add(1) == 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::jthread(std::move(body));
    });
    m_manager->wake().notify_one();
    ASSERT_TRUE(wait_finished(queued.id, 60s)); // a later scan starts it
    shut_down();

    EXPECT_EQ(job(queued.id).status, JobStatus::Completed);
    EXPECT_EQ(milestones(m_events->for_job(queued.id)),
        (std::vector<std::string> { "queued->running", "running->queued", "queued->running", "running->completed",
            "completed " + output.string() }));
}

TEST_F(QueueTest, JobsInterruptedByARestartBecomeFailedWithoutEvents)
{
    const auto video = add_video(m_dir->path() / "whatever.mp4");
    auto running = add_job(video, fast_preset(), m_dir->path() / "r.mp4", JobStatus::Running);
    const auto started = Timestamp::parse_rfc3339("2025-03-01T09:30:05+00:00");
    ASSERT_TRUE(started);
    ASSERT_TRUE(db::update_job_status(*m_pool, running.id, JobStatus::Running, *started, {}, {}));
    const auto preview = add_job(video, fast_preset(), m_dir->path() / "g.mp4", JobStatus::GeneratingPreview);
    const auto queued = add_job(video, fast_preset(), m_dir->path() / "q.mp4", JobStatus::Queued);
    const auto waiting = add_job(video, fast_preset(), m_dir->path() / "w.mp4", JobStatus::AwaitingApproval);

    make_manager(1);
    ASSERT_TRUE(recover_interrupted_jobs(*m_pool));

    const auto r = job(running.id);
    EXPECT_EQ(r.status, JobStatus::Failed);
    EXPECT_EQ(r.error, "interrupted by app restart");
    EXPECT_EQ(r.started_at, *started);
    EXPECT_TRUE(r.finished_at.has_value());
    const auto g = job(preview.id);
    EXPECT_EQ(g.status, JobStatus::Failed);
    EXPECT_EQ(g.error, "interrupted by app restart");
    EXPECT_EQ(g.started_at, std::nullopt);
    EXPECT_EQ(job(queued.id).status, JobStatus::Queued);
    EXPECT_EQ(job(waiting.id).status, JobStatus::AwaitingApproval);
    shut_down();
    EXPECT_TRUE(m_events->snapshot().empty());
}

// The program's orderly end while two jobs run, one of them in its first pass and one single-pass: both stop at
// once, end failed with the text the page offers to requeue, and leave no output, folder or child behind. A
// queued job stays queued for the next start.
TEST_F(QueueTest, InterruptStopsRunningJobsAsInterruptedAndLeavesNothingBehind)
{
    make_manager(2);
    const auto source = make_clip(m_dir->path() / "in.mp4", { .seconds = 8.0 });
    const auto video = add_video(source);
    auto two_pass = slow_preset();
    two_pass.video.quality_mode = model::quality::TwoPass { 2000 };
    const auto first = add_job(video, two_pass, m_dir->path() / "two.mp4");
    const auto second = add_job(video, slow_preset(), m_dir->path() / "one.mp4");
    const auto waiting = add_job(video, slow_preset(), m_dir->path() / "later.mp4");
    start_loop();
    for (const auto& j : { first, second })
        ASSERT_TRUE(m_events->wait_for(
            [&](const QueueEvent& e) {
                const auto* p = std::get_if<event::JobProgress>(&e);
                return p != nullptr && p->job_id == j.id;
            },
            30s));

    const auto start = Clock::now();
    m_loop->interrupt();
    EXPECT_LT(Clock::now() - start, 20s) << "stopped, not waited for";
    for (const auto& j : { first, second }) {
        const auto row = job(j.id);
        EXPECT_EQ(row.status, JobStatus::Failed);
        EXPECT_EQ(row.error, "interrupted by app restart");
        EXPECT_FALSE(fs::exists(j.output_path)) << j.output_path;
    }
    EXPECT_EQ(job(waiting.id).status, JobStatus::Queued);
    EXPECT_TRUE(child_processes().empty());
    EXPECT_TRUE(two_pass_folders().empty());
    shut_down();
}

// Recovery after a kill: the killed job's partial file goes; what is at its output's name (a whole output, or
// someone else's file) stays, and a preview job's files are never touched.
TEST_F(QueueTest, RecoveryRemovesOnlyThePartialFileOfAnInterruptedJob)
{
    const auto video = add_video(m_dir->path() / "whatever.mp4");
    struct Case {
        std::string name;
        JobStatus status;
        bool partial_removed;
    };
    const std::vector<Case> cases {
        { "running.mp4", JobStatus::Running, true },
        { "preview.mp4", JobStatus::GeneratingPreview, false },
    };
    std::vector<model::Job> jobs;
    for (const auto& c : cases) {
        const auto output = m_dir->path() / c.name;
        auto j = add_job(video, fast_preset(), output, c.status);
        write_file(output, "at the output's name");
        write_file(partial_output_path(output, j.id.to_string()), "half a file");
        jobs.push_back(j);
    }
    const auto recovered = recover_interrupted_jobs(*m_pool);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->jobs, cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const fs::path partial = partial_output_path(jobs[i].output_path, jobs[i].id.to_string());
        EXPECT_EQ(fs::exists(partial), !cases[i].partial_removed) << cases[i].name;
        EXPECT_EQ(read_file(jobs[i].output_path), "at the output's name") << cases[i].name;
        EXPECT_EQ(job(jobs[i].id).status, JobStatus::Failed) << cases[i].name;
    }
    EXPECT_EQ(recovered->removed_outputs,
        (std::vector<std::string> { partial_output_path(jobs[0].output_path, jobs[0].id.to_string()).string() }));
}

// A left-over two-pass folder of a killed program is removed at the next start; one that a running job holds is
// not, nor anything that only looks like one.
TEST(TwoPassFolders, StaleOnesAreRemovedAndHeldOnesKept)
{
    const TempDir parent;
    auto held = create_two_pass_folder(parent.path());
    ASSERT_TRUE(held);
    write_file(held->path / "ffmpeg2pass-0.log", "in use");
    const auto stale = parent / "rmt-pass-Stale1";
    fs::create_directory(stale);
    write_file(stale / "ffmpeg2pass-0.log", "left over");
    const auto file = parent / "rmt-pass-file";
    write_file(file, "not a folder");
    const auto other = parent / "keep-me";
    fs::create_directory(other);

    EXPECT_EQ(remove_stale_two_pass_folders(parent.path()), (std::vector<fs::path> { stale }));
    EXPECT_TRUE(fs::exists(held->path / "ffmpeg2pass-0.log"));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(fs::exists(other));

    held->lock.reset(); // the job ended without removing it: a killed program
    EXPECT_EQ(remove_stale_two_pass_folders(parent.path()), (std::vector<fs::path> { held->path }));
}

TEST(QueueManagerSlots, ParallelJobsSettingMapsToPermits)
{
    EXPECT_EQ(permit_count_for(0), 1U);
    EXPECT_EQ(permit_count_for(1), 1U);
    EXPECT_EQ(permit_count_for(5), 5U);
    EXPECT_EQ(permit_count_for(8), 8U);
    EXPECT_EQ(permit_count_for(12), 8U);
    EXPECT_EQ(permit_count_for(255), 8U);
}

TEST_F(QueueTest, LoadHundredJobsWithEightSlotsAllCompleteWithoutLeaks)
{
    const auto source = make_clip(m_dir->path() / "in.mp4");
    const auto video = add_video(source);
    std::vector<model::Job> jobs;
    for (int i = 0; i < 100; ++i)
        jobs.push_back(add_job(video, fast_preset(), m_dir->path() / "out" / ("j" + std::to_string(i) + ".mp4")));

    {
        // Open every connection the pool may use, so what it keeps open idle is part of the baseline.
        std::vector<db::PooledConnection> held;
        for (int i = 0; i < 5; ++i) {
            auto c = m_pool->acquire();
            ASSERT_TRUE(c);
            held.push_back(std::move(*c));
        }
    }
    const auto fds_before = open_fd_count();
    const auto threads_before = thread_count();
    make_manager(8);
    start_loop();
    for (const auto& j : jobs)
        ASSERT_TRUE(wait_finished(j.id, 120s));
    EXPECT_EQ(m_loop->live_workers() <= 8U, true);
    shut_down();

    EXPECT_EQ(thread_count(), threads_before);
    EXPECT_EQ(open_fd_count(), fds_before);
    EXPECT_TRUE(child_processes().empty());

    auto active = db::fetch_active_jobs(*m_pool);
    ASSERT_TRUE(active);
    EXPECT_TRUE(active->empty());
    auto all = db::fetch_jobs(*m_pool);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 100U);
    std::size_t completed_events = 0;
    for (const auto& e : m_events->snapshot())
        completed_events += std::holds_alternative<event::JobCompleted>(e.event) ? 1U : 0U;
    EXPECT_EQ(completed_events, 100U);
    std::map<Uuid, std::vector<std::string>> per_job;
    for (const auto& e : m_events->snapshot()) {
        const auto id = std::visit([](const auto& v) { return v.job_id; }, e.event);
        for (auto& m : milestones({ e }))
            per_job[id].push_back(std::move(m));
    }
    for (const auto& j : *all) {
        EXPECT_EQ(j.status, JobStatus::Completed) << j.error.value_or("");
        EXPECT_TRUE(j.started_at && j.finished_at && *j.started_at <= *j.finished_at);
        EXPECT_EQ(j.error, std::nullopt);
        EXPECT_GT(j.progress.percent, 90.0F);
        // Exactly one dispatch and one completion each.
        EXPECT_EQ(per_job[j.id],
            (std::vector<std::string> { "queued->running", "running->completed", "completed " + j.output_path }));
    }

    // Every output is a readable clip of the source's length (probed eight at a time).
    std::atomic<std::size_t> next = 0;
    std::atomic<std::size_t> invalid = 0;
    {
        std::vector<std::jthread> probes;
        for (int t = 0; t < 8; ++t)
            probes.emplace_back([&] {
                for (auto i = next++; i < all->size(); i = next++)
                    if (!is_valid_media((*all)[i].output_path, 1.0))
                        ++invalid;
            });
    }
    EXPECT_EQ(invalid.load(), 0U);
}
