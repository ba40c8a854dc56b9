// The job life cycle through the command table with the real queue and the real ffmpeg.

#include "commands/app_fixture.hpp"
#include "commands/records.hpp"
#include "core/child_process.hpp"
#include "core/output_path.hpp"
#include "ffmpeg/probe.hpp"
#include "support/process.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <tuple>
#include <utility>

namespace reelmint::testing {
namespace {

using model::JobStatus;
using shell::Reply;

const Reply kNull { Reply::Kind::Resolved, "null" };

class Convert : public ::testing::Test {
protected:
    TempFolder m_dir;
    StartedApp m_app { m_dir / "data" };

    void SetUp() override { ASSERT_TRUE(m_app.started().has_value()) << m_app.started().error(); }

    // A clip made by ffmpeg from lavfi sources, stored as a video with its probed metadata.
    model::Video clip(std::string_view name, std::string_view size, int seconds)
    {
        const std::string path = (m_dir / name).string();
        auto made = run_and_capture({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
            fmt::format("testsrc2=size={}:rate=25:duration={}", size, seconds), "-f", "lavfi", "-i",
            fmt::format("sine=frequency=440:duration={}", seconds), "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
            "aac", "-shortest", path });
        EXPECT_TRUE(made && made->status.success()) << (made ? made->err : made.error().message());
        auto metadata = ffmpeg::probe_video(path);
        EXPECT_TRUE(metadata.has_value());
        return store_video(m_app.pool(), metadata.value_or(model::VideoMetadata {}), path);
    }

    std::string create_args(const Uuid& video, const std::filesystem::path& out, std::string_view preset = kPagePreset)
    {
        json::Writer w;
        w.begin_object().key("videoId").string(video.to_string()).key("preset").raw(preset);
        w.key("outputPath").string(out.string()).end_object();
        return w.take();
    }
    // The hidden file the job's ffmpeg writes until its output is whole.
    static std::filesystem::path partial(const std::string& id, const std::filesystem::path& out)
    {
        return partial_output_path(out, id);
    }
    static std::string id_args(const std::string& id, std::string_view key = "id")
    {
        return fmt::format(R"({{"{}":"{}"}})", key, id);
    }
    JobStatus status(const std::string& id)
    {
        return db::fetch_job(m_app.pool(), *Uuid::parse(id)).value().value().status;
    }
    bool saw(std::string_view name, const std::string& payload)
    {
        const auto events = m_app.shell().events();
        return std::find(events.begin(), events.end(), shell::HeadlessShell::Event { std::string(name), payload })
            != events.end();
    }
    static std::string status_event(const std::string& id, std::string_view from, std::string_view to)
    {
        return fmt::format(
            R"({{"type":"jobStatusChange","jobId":"{}","oldStatus":"{}","newStatus":"{}"}})", id, from, to);
    }
};

TEST_F(Convert, CreateApproveConvertRequeueDelete)
{
    const model::Video video = clip("in.mp4", "320x240", 2);
    const std::filesystem::path out = m_dir / "out" / "result.mp4";
    const std::string id = member_text(m_app.ok("create_job", create_args(video.id, out)), "id");
    EXPECT_EQ(m_app.call("approve_preview", id_args(id, "jobId")), kNull);
    ASSERT_TRUE(eventually([&] { return status(id) == JobStatus::Completed; })) << job_status_text(status(id));
    EXPECT_TRUE(std::filesystem::file_size(out) > 0);
    ASSERT_TRUE(eventually([&] {
        return saw("job-completed",
            fmt::format(R"({{"type":"jobCompleted","jobId":"{}","outputPath":"{}"}})", id, out.string()));
    }));
    EXPECT_TRUE(saw("job-status-change", status_event(id, "approved", "running")));
    EXPECT_TRUE(saw("job-status-change", status_event(id, "running", "completed")));
    const json::Value done = m_app.ok("get_job", id_args(id));
    EXPECT_EQ(json::to_string(*done.find("error")), "null");
    EXPECT_FLOAT_EQ(static_cast<float>(std::get<double>(done.find("progress")->find("percent")->data())), 100.0F);

    // A finished job can neither be cancelled nor approved; requeued, it runs again into the same file.
    EXPECT_EQ(m_app.call("cancel_job", id_args(id)), failed(err::JobNotCancellable { "completed" }));
    const json::Value requeued = m_app.ok("requeue_job", id_args(id));
    EXPECT_EQ(member_text(requeued, "status"), "queued");
    EXPECT_EQ(member_text(requeued, "outputPath"), out.string());
    ASSERT_TRUE(eventually([&] {
        return saw("job-status-change", status_event(id, "queued", "running")) && status(id) == JobStatus::Completed;
    }));

    // A second job for the same file while the first still exists gets a name of its own.
    EXPECT_EQ(member_text(m_app.ok("create_job", create_args(video.id, out)), "outputPath"),
        (m_dir / "out" / "result_2.mp4").string());

    EXPECT_EQ(m_app.call("delete_job", id_args(id)), kNull);
    EXPECT_EQ(m_app.call("get_job", id_args(id)), failed(err::JobNotFound { id }));
    EXPECT_TRUE(std::filesystem::exists(out));
}

// A preset that keeps ffmpeg busy for a long while on a small clip.
std::string slow_preset()
{
    std::string slow(kPagePreset);
    slow.replace(slow.find("\"ultrafast\""), 11, "\"veryslow\"");
    slow.replace(slow.find(R"({"type":"original"})"), 19, R"({"type":"custom","width":1920,"height":1080})");
    return slow;
}

TEST_F(Convert, CancellingARunningConversionStopsItAndRemovesItsPartialOutput)
{
    const model::Video video = clip("long.mp4", "640x360", 20);
    const std::filesystem::path out = m_dir / "slow.mp4";
    const std::string id = member_text(m_app.ok("create_job", create_args(video.id, out, slow_preset())), "id");
    EXPECT_EQ(m_app.call("approve_preview", id_args(id, "jobId")), kNull);
    ASSERT_TRUE(
        eventually([&] { return status(id) == JobStatus::Running && std::filesystem::exists(partial(id, out)); }));
    EXPECT_FALSE(std::filesystem::exists(out)) << "the output takes its name only whole";

    EXPECT_EQ(m_app.call("cancel_job", id_args(id)), kNull);
    EXPECT_EQ(status(id), JobStatus::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(partial(id, out))) << "gone as the cancel answers";
    // The end a reader sees at once is the one it keeps: the stopped worker's own end changes nothing.
    const auto end_of = [&] {
        const model::Job row = db::fetch_job(m_app.pool(), *Uuid::parse(id)).value().value();
        return std::tuple(row.status, row.error, row.finished_at);
    };
    const auto first_end = end_of();
    EXPECT_EQ(std::get<1>(first_end), "ffmpeg process was cancelled");
    EXPECT_TRUE(eventually([&] { return saw("job-status-change", status_event(id, "running", "cancelled")); }));
    ASSERT_TRUE(eventually([&] { return !m_app.state().queue->is_running(*Uuid::parse(id)); }));
    EXPECT_EQ(end_of(), first_end);
    const auto told = m_app.shell().events();
    EXPECT_EQ(std::count(told.begin(), told.end(),
                  shell::HeadlessShell::Event { "job-status-change", status_event(id, "running", "cancelled") }),
        1);
    EXPECT_FALSE(std::filesystem::exists(out));
    const auto events = m_app.shell().events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.name == "job-failed"; }), 0);

    // Requeued, it runs again into its old output path, and can be cancelled again.
    const json::Value requeued = m_app.ok("requeue_job", id_args(id));
    EXPECT_EQ(member_text(requeued, "error"), "");
    ASSERT_TRUE(
        eventually([&] { return status(id) == JobStatus::Running && std::filesystem::exists(partial(id, out)); }));
    EXPECT_EQ(m_app.call("cancel_job", id_args(id)), kNull);
    ASSERT_TRUE(eventually([&] { return !m_app.state().queue->is_running(*Uuid::parse(id)); }));
    EXPECT_EQ(status(id), JobStatus::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(partial(id, out)));
}

// Removing the video, or deleting the job, while it converts: the call answers only once the conversion's ffmpeg
// has ended and its partial output is gone, and the rows go only then. The page learns that the job stopped.
TEST_F(Convert, RemovingAConvertingJobStopsItBeforeItsRowGoes)
{
    for (const std::string_view command : { "remove_video", "delete_job" }) {
        SCOPED_TRACE(command);
        const model::Video video = clip(fmt::format("{}.mp4", command), "640x360", 20);
        std::vector<std::filesystem::path> outputs;
        std::vector<std::string> ids;
        // Removing the video takes a second job of it too, which the queue may or may not have started by then.
        for (int i = 0; i < (command == "remove_video" ? 2 : 1); ++i) {
            outputs.push_back(m_dir / "out" / fmt::format("{}-{}.mp4", command, i));
            ids.push_back(
                member_text(m_app.ok("create_job", create_args(video.id, outputs.back(), slow_preset())), "id"));
        }
        EXPECT_EQ(m_app.call("approve_preview", id_args(ids[0], "jobId")), kNull);
        ASSERT_TRUE(eventually([&] {
            return status(ids[0]) == JobStatus::Running && std::filesystem::exists(partial(ids[0], outputs[0]));
        }));
        ASSERT_FALSE(test_support::own_children_naming(partial(ids[0], outputs[0]).string()).empty());

        const std::string target = command == "remove_video" ? video.id.to_string() : ids[0];
        EXPECT_EQ(m_app.call(command, id_args(target)), kNull);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            EXPECT_TRUE(test_support::own_children_naming(partial(ids[i], outputs[i]).string()).empty())
                << "its ffmpeg has ended";
            EXPECT_FALSE(std::filesystem::exists(partial(ids[i], outputs[i]))) << "its partial output is gone";
            EXPECT_FALSE(std::filesystem::exists(outputs[i]));
            EXPECT_FALSE(m_app.state().queue->is_running(*Uuid::parse(ids[i])));
            EXPECT_EQ(m_app.call("get_job", id_args(ids[i])), failed(err::JobNotFound { ids[i] }));
        }
        EXPECT_TRUE(saw("job-status-change", status_event(ids[0], "running", "cancelled")));
    }
}

// A waiting job cancelled just as the queue takes it (the running job before it was cancelled a moment earlier, so
// its slot comes free at that time): the cancel either stops the worker it finds or leaves the queue a cancelled
// row to read. It never stays running, and no ffmpeg converts it. The moment is narrow, hence the rounds.
TEST_F(Convert, AJobCancelledAsTheQueueTakesItNeverConverts)
{
    const model::Video video = clip("taken.mp4", "640x360", 20);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const auto first_out = m_dir / "out" / fmt::format("taken-{}-a.mp4", round);
        const auto next_out = m_dir / "out" / fmt::format("taken-{}-b.mp4", round);
        const std::string first
            = member_text(m_app.ok("create_job", create_args(video.id, first_out, slow_preset())), "id");
        const std::string next
            = member_text(m_app.ok("create_job", create_args(video.id, next_out, slow_preset())), "id");
        EXPECT_EQ(m_app.call("approve_preview", id_args(first, "jobId")), kNull);
        ASSERT_TRUE(eventually(
            [&] { return status(first) == JobStatus::Running && std::filesystem::exists(partial(first, first_out)); }));

        EXPECT_EQ(m_app.call("cancel_job", id_args(first)), kNull);
        EXPECT_EQ(m_app.call("cancel_job", id_args(next)), kNull);
        EXPECT_EQ(status(next), JobStatus::Cancelled);
        ASSERT_TRUE(eventually([&] { return !m_app.state().queue->is_running(*Uuid::parse(next)); }))
            << "the cancelled job still has a worker";
        EXPECT_TRUE(test_support::own_children_naming(partial(next, next_out).string()).empty());
        EXPECT_FALSE(std::filesystem::exists(next_out));
        EXPECT_FALSE(std::filesystem::exists(partial(next, next_out)));
        EXPECT_EQ(status(next), JobStatus::Cancelled);
    }
}

std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// A link at the output's name, however it got there, is never written through: the conversion takes a free name
// in the output folder, and nothing appears where the link points.
TEST_F(Convert, ALinkAtTheOutputNameIsNeverFollowed)
{
    const model::Video video = clip("in.mp4", "320x240", 2);
    const std::filesystem::path out = m_dir / "out";
    const std::filesystem::path elsewhere = m_dir / "elsewhere";
    std::filesystem::create_directories(out);

    // Before the job is made: the name counts as taken, dangling as the link is.
    std::filesystem::create_symlink(elsewhere / "new.mp4", out / "a.mp4");
    const json::Value before = m_app.ok("create_job", create_args(video.id, out / "a.mp4"));
    EXPECT_EQ(member_text(before, "outputPath"), (out / "a_2.mp4").string());
    const std::string early = member_text(before, "id"); // left queued: the queue's poll takes it

    // While it converts: the whole output goes to the first free name, and the job says so.
    const std::string late
        = member_text(m_app.ok("create_job", create_args(video.id, out / "b.mp4", slow_preset())), "id");
    EXPECT_EQ(m_app.call("approve_preview", id_args(late, "jobId")), kNull);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(partial(late, out / "b.mp4")); }));
    std::filesystem::create_symlink(elsewhere / "new.mp4", out / "b.mp4");

    for (const auto& [id, written] : { std::pair { early, out / "a_2.mp4" }, std::pair { late, out / "b_2.mp4" } }) {
        ASSERT_TRUE(eventually([&] { return status(id) == JobStatus::Completed; }, std::chrono::minutes(3)))
            << job_status_text(status(id));
        EXPECT_EQ(member_text(m_app.ok("get_job", id_args(id)), "outputPath"), written.string());
        EXPECT_TRUE(eventually([&] {
            return saw("job-completed",
                fmt::format(R"({{"type":"jobCompleted","jobId":"{}","outputPath":"{}"}})", id, written.string()));
        }));
        EXPECT_NEAR(ffmpeg::probe_video(written.string()).value().duration_seconds, 2.0, 0.2);
    }
    for (const char* name : { "a.mp4", "b.mp4" })
        EXPECT_TRUE(std::filesystem::is_symlink(out / name)) << name;
    EXPECT_FALSE(std::filesystem::exists(elsewhere)) << "nothing was written where the links point";
}

// A completed job's output replaced by a link to another file, then the job requeued: the rerun writes a file of
// its own beside the link, and the file the link leads to stays byte for byte as it was.
TEST_F(Convert, ARequeuedJobNeverWritesThroughALinkAtItsOutput)
{
    const model::Video video = clip("in.mp4", "320x240", 2);
    const std::filesystem::path out = m_dir / "out" / "result.mp4";
    const std::string id = member_text(m_app.ok("create_job", create_args(video.id, out)), "id");
    EXPECT_EQ(m_app.call("approve_preview", id_args(id, "jobId")), kNull);
    ASSERT_TRUE(eventually([&] { return status(id) == JobStatus::Completed; }));

    const std::filesystem::path precious = m_dir / "elsewhere" / "precious.txt";
    std::filesystem::create_directories(precious.parent_path());
    std::ofstream(precious) << "the user's own file";
    std::filesystem::remove(out);
    std::filesystem::create_symlink(precious, out);

    const json::Value requeued = m_app.ok("requeue_job", id_args(id));
    EXPECT_EQ(member_text(requeued, "outputPath"), (m_dir / "out" / "result_2.mp4").string());
    ASSERT_TRUE(eventually([&] {
        return saw("job-status-change", status_event(id, "queued", "running")) && status(id) == JobStatus::Completed;
    }));
    EXPECT_NEAR(ffmpeg::probe_video((m_dir / "out" / "result_2.mp4").string()).value().duration_seconds, 2.0, 0.2);
    EXPECT_EQ(contents(precious), "the user's own file");
    EXPECT_TRUE(std::filesystem::is_symlink(out));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(precious.parent_path()), {}), 1);
}

} // namespace
} // namespace reelmint::testing
