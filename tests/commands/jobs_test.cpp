#include "commands/app_fixture.hpp"
#include "commands/db_helpers.hpp"
#include "commands/records.hpp"
#include "core/path_identity.hpp"
#include "db/builtin_presets.hpp"
#include "model/sample_preset.hpp"
#include "queue/manager.hpp"
#include "queue/worker.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <set>

namespace reelmint::testing {
namespace {

using model::JobStatus;
using shell::Reply;

const Reply kNull { Reply::Kind::Resolved, "null" };

class Jobs : public ::testing::Test {
protected:
    TempFolder m_dir;
    StartedApp m_app { m_dir / "data" };

    void SetUp() override { ASSERT_TRUE(m_app.started().has_value()) << m_app.started().error(); }

    static std::string id_args(const Uuid& id, std::string_view key = "id")
    {
        return fmt::format(R"({{"{}":"{}"}})", key, id.to_string());
    }
    std::string create_args(const Uuid& video, const std::filesystem::path& out, std::string_view preset = kPagePreset)
    {
        json::Writer w;
        w.begin_object().key("videoId").string(video.to_string()).key("preset").raw(preset);
        w.key("outputPath").string(out.string()).end_object();
        return w.take();
    }
    model::Job job(const Uuid& id) { return db::fetch_job(m_app.pool(), id).value().value(); }
};

TEST_F(Jobs, CreatedJobsAreQueuedWithAPathThatIsFree)
{
    const model::Video video = store_video(m_app.pool());
    std::ofstream(m_dir / "clip.mp4") << "x";
    std::ofstream(m_dir / "clip_2.mp4") << "x";
    const json::Value created = m_app.ok("create_job", create_args(video.id, m_dir / "clip.mp4"));
    EXPECT_EQ(member_text(created, "outputPath"), (m_dir / "clip_3.mp4").string());
    EXPECT_EQ(member_text(created, "status"), "queued");
    EXPECT_EQ(member_text(created, "videoId"), video.id.to_string());
    EXPECT_EQ(json::to_string(*created.find("progress")),
        R"({"percent":0.0,"currentFps":0.0,"currentSpeed":0.0,"etaSeconds":null,"framesProcessed":0})");
    EXPECT_TRUE(created.find("startedAt")->is_null());
    // The preset is kept as sent, nil id and all.
    EXPECT_EQ(json::to_string(*created.find("presetSnapshot")), kPagePreset);

    const json::Value free = m_app.ok("create_job", create_args(video.id, m_dir / "new.mp4"));
    EXPECT_EQ(member_text(free, "outputPath"), (m_dir / "new.mp4").string());
    const json::Value listed = m_app.ok("list_jobs");
    ASSERT_EQ(listed.as_array()->size(), 2U);
    EXPECT_EQ(member_text(listed.as_array()->front(), "id"), member_text(free, "id")) << "newest first";
}

TEST_F(Jobs, TheResolvedOutputPathIsTheOneTheJobThenGets)
{
    const model::Video video = store_video(m_app.pool());
    const auto resolve = [&](const std::filesystem::path& path) {
        json::Writer w;
        w.begin_object().key("path").string(path.string()).end_object();
        return m_app.ok("resolve_output_path", w.take());
    };
    // Free: the path itself; nothing is created or reserved by asking.
    EXPECT_EQ(*resolve(m_dir / "clip.mp4").as_string(), (m_dir / "clip.mp4").string());
    EXPECT_FALSE(std::filesystem::exists(m_dir / "clip.mp4"));
    EXPECT_EQ(*resolve(m_dir / "clip.mp4").as_string(), (m_dir / "clip.mp4").string());
    // Taken by a file, then also by an unfinished job: each answer is the name create_job then gives.
    std::ofstream(m_dir / "clip.mp4") << "x";
    const json::Value first = resolve(m_dir / "clip.mp4");
    EXPECT_EQ(*first.as_string(), (m_dir / "clip_2.mp4").string());
    EXPECT_EQ(member_text(m_app.ok("create_job", create_args(video.id, m_dir / "clip.mp4")), "outputPath"),
        *first.as_string());
    const json::Value second = resolve(m_dir / "clip.mp4");
    EXPECT_EQ(*second.as_string(), (m_dir / "clip_3.mp4").string());
    EXPECT_EQ(member_text(m_app.ok("create_job", create_args(video.id, m_dir / "clip.mp4")), "outputPath"),
        *second.as_string());
}

TEST_F(Jobs, UnfinishedJobsHoldTheirOutputPathsEvenAgainstCallsAtTheSameTime)
{
    const model::Video video = store_video(m_app.pool());
    std::vector<std::future<Reply>> calls;
    for (int i = 0; i < 12; ++i)
        calls.push_back(m_app.shell().invoke(
            "create_job", *json::parse(create_args(video.id, m_dir / "same.mp4"), json::DuplicateKeys::LastWins)));
    std::set<std::string> paths;
    for (auto& call : calls) {
        const Reply reply = call.get();
        ASSERT_EQ(reply.kind, Reply::Kind::Resolved) << reply.body;
        paths.insert(member_text(*json::parse(reply.body), "outputPath"));
    }
    EXPECT_EQ(paths.size(), 12U);
    EXPECT_TRUE(paths.contains((m_dir / "same.mp4").string()));
    EXPECT_TRUE(paths.contains((m_dir / "same_12.mp4").string()));
}

// Every worker slot taken by the test, so the loop starts nothing and each job keeps its output path reserved.
std::vector<queue::Permit> hold_every_permit(queue::QueueManager& manager)
{
    std::vector<queue::Permit> held;
    while (auto permit = manager.try_take_permit())
        held.push_back(std::move(*permit));
    return held;
}

TEST_F(Jobs, SpellingsOfOneOutputPathNeverGiveTwoWriters)
{
    const auto held = hold_every_permit(*m_app.state().queue);
    const model::Video video = store_video(m_app.pool());
    const std::string d = m_dir.path().string();
    std::vector<std::string> outputs;
    for (const char* spelling : { "/sp.mp4", "//sp.mp4", "/./sp.mp4", "/x/../sp.mp4", "/sp.mp4/" })
        outputs.push_back(member_text(m_app.ok("create_job", create_args(video.id, d + spelling)), "outputPath"));
    EXPECT_EQ(outputs.front(), d + "/sp.mp4");
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = i + 1; j < outputs.size(); ++j)
            EXPECT_FALSE(same_file(path_identity(outputs[i]), path_identity(outputs[j])))
                << outputs[i] << " and " << outputs[j];
    }
}

// A finished job's path is free for a new job; requeueing the old one then must not make two writers of it.
TEST_F(Jobs, ARequeuedJobWhosePathWasTakenMeanwhileGetsAFreshOne)
{
    const auto held = hold_every_permit(*m_app.state().queue);
    const model::Video video = store_video(m_app.pool());
    const std::string d = m_dir.path().string();
    const model::Job cancelled = store_job(m_app.pool(), video.id, JobStatus::Cancelled, d + "/r.mp4");
    const json::Value newer = m_app.ok("create_job", create_args(video.id, d + "//r.mp4"));
    ASSERT_EQ(member_text(newer, "outputPath"), d + "//r.mp4") << "the finished job holds no path";

    const json::Value requeued = m_app.ok("requeue_job", id_args(cancelled.id));
    EXPECT_EQ(member_text(requeued, "status"), "queued");
    EXPECT_EQ(member_text(requeued, "outputPath"), d + "/r_2.mp4");
    EXPECT_EQ(job(cancelled.id).output_path, d + "/r_2.mp4");

    // Without a clash the job keeps its path, its own earlier output there included: a rerun replaces it.
    const model::Job completed = store_job(m_app.pool(), video.id, JobStatus::Completed, d + "/done.mp4");
    std::ofstream(m_dir / "done.mp4") << "earlier output";
    EXPECT_EQ(member_text(m_app.ok("requeue_job", id_args(completed.id)), "outputPath"), d + "/done.mp4");
}

// Only when every numbered name is taken too does a job keep the path it was given; never the source's.
TEST_F(Jobs, AJobIsNeverCreatedToWriteOverItsSource)
{
    const model::Video video = store_video(m_app.pool(), std::nullopt, (m_dir / "clip.mp4").string());
    std::ofstream(m_dir / "clip.mp4") << "source";
    for (int n = 2; n <= 999; ++n)
        std::ofstream(m_dir / fmt::format("clip_{}.mp4", n)) << "";
    EXPECT_EQ(m_app.call("create_job", create_args(video.id, m_dir.path().string() + "//clip.mp4")),
        failed(err::InvalidConfig { "output path is the source file" }));
    EXPECT_EQ(count_rows(m_dir / "data" / "reelmint.db", "jobs"), 0);
}

// A long history is written while its rows are read, with the decoding of repeated stored texts and the writing of
// repeated snapshots done once: byte for byte it must read as each job written on its own, and as the general tree
// writer prints the same value; as a table it must give back the same jobs. The jobs vary every member through the
// forms stored in practice (built-in and custom presets, odd and negative-zero frame rates, escapes, long and empty
// texts, fractions of a second).
TEST_F(Jobs, AListOfTenThousandJobsReadsByteForByteAsEachJobAlone)
{
    using model::EncodingPreset;
    const model::Video video = store_video(m_app.pool());
    std::vector<EncodingPreset> presets(db::BUILTIN_PRESETS.begin(), db::BUILTIN_PRESETS.end());
    EncodingPreset custom = model::testing::sample_preset();
    presets.push_back(custom);
    custom.name = "Say \"hi\"\\ \n\t\x01\x1f caf\xc3\xa9 \xf0\x9f\x8e\xac";
    for (const double fps : { 29.97, 0.0, -0.0, 23.976023976023978, 1e-7, 120.0, 1e300 }) {
        custom.video.framerate = model::framerate::Fixed { fps };
        presets.push_back(custom);
    }
    custom.video.framerate = model::framerate::Original {};
    custom.size_target = std::nullopt;
    presets.push_back(custom);

    const std::string specials[] = { "", "\"", "\\", "\n", "\x7f", "\xc3\xa9", "\xf0\x9f\x8e\xac", "/", "a" };
    const model::JobProgress progresses[] = {
        {},
        { 100.0f, 59.94f, 1.25f, 0U, 1800 },
        { 33.3f, 0.1f, 1e-7f, 4294967295U, 18446744073709551615U },
        { 0.5f, -0.0f, 2.0f, std::nullopt, 7 },
    };
    // None the running queue would pick up and change while the list is read.
    const JobStatus statuses[]
        = { JobStatus::AwaitingApproval, JobStatus::Completed, JobStatus::Failed, JobStatus::Cancelled };
    const std::uint32_t fractions[] = { 0, 500'000'000, 123'000'000, 4'560'000, 789 };

    constexpr int kJobs = 10'000;
    std::vector<model::Job> stored;
    for (int i = 0; i < kJobs; ++i) {
        const auto n = static_cast<std::size_t>(i);
        model::Job job;
        job.id = Uuid::random();
        job.video_id = video.id;
        // Runs of one preset, as a batch makes them, broken up now and then.
        job.preset_snapshot = presets[(n / 7 + n % 3 / 2) % presets.size()];
        // Every length up to 80 bytes, some with bytes that need an escape.
        job.output_path = "/o/" + std::string(n % 78, 'p') + specials[n % std::size(specials)] + ".mp4";
        job.status = statuses[n % std::size(statuses)];
        job.created_at = Timestamp { 1'700'000'000 + i * 61, fractions[n % std::size(fractions)] };
        if (n % 4 != 0)
            job.started_at = Timestamp { job.created_at.seconds + 1, fractions[(n + 1) % std::size(fractions)] };
        if (n % 5 == 1)
            job.finished_at = Timestamp { job.created_at.seconds + 30, 0 };
        job.progress = progresses[n / 3 % std::size(progresses)];
        if (n % 11 == 0)
            job.preview = model::PreviewState { 1.5, n % 2 == 0 ? 3.0 : 2.25, "/tmp/rmt-preview-" + std::to_string(i),
                Timestamp { job.created_at.seconds, 1 } };
        if (n % 6 == 4)
            job.error = n % 12 == 4 ? "ffmpeg exited with code 1: broken" : "line one\nline \"two\"\t\x02";
        ASSERT_TRUE(db::insert_job(m_app.pool(), job).has_value());
        stored.push_back(std::move(job));
    }

    const Reply listed = m_app.call("list_jobs");
    ASSERT_EQ(listed.kind, Reply::Kind::Resolved) << listed.body;
    std::string alone = "[";
    for (auto it = stored.rbegin(); it != stored.rend(); ++it) // newest first
        alone += (it == stored.rbegin() ? "" : ",") + model::write_job(*it);
    alone += "]";
    const auto differ = static_cast<std::size_t>(std::ranges::mismatch(listed.body, alone).in1 - listed.body.begin());
    EXPECT_EQ(differ, listed.body.size()) << "listed: " << listed.body.substr(differ < 300 ? 0 : differ - 300, 400)
                                          << "\nalone:  " << alone.substr(differ < 300 ? 0 : differ - 300, 400);
    EXPECT_EQ(listed.body.size(), alone.size());

    const auto tree = json::parse(listed.body);
    ASSERT_TRUE(tree.has_value()) << tree.error();
    ASSERT_EQ(tree->as_array()->size(), static_cast<std::size_t>(kJobs));
    const std::string reprinted = json::to_string(*tree);
    EXPECT_TRUE(reprinted == listed.body)
        << "the first difference is at byte " << std::ranges::mismatch(reprinted, listed.body).in1 - reprinted.begin();

    // The same jobs as a table: each row named by the columns and given its snapshot from the presets is the job
    // the list holds, member for member, in the same order; each distinct snapshot is sent once.
    const Reply table_reply = m_app.call("list_jobs", R"({"table":true})");
    ASSERT_EQ(table_reply.kind, Reply::Kind::Resolved) << table_reply.body.substr(0, 200);
    const auto table = json::parse(table_reply.body);
    ASSERT_TRUE(table.has_value()) << table.error();
    const json::Array& columns = *table->find("columns")->as_array();
    const json::Array& rows = *table->find("rows")->as_array();
    const json::Array& snapshots = *table->find("presets")->as_array();
    EXPECT_EQ(snapshots.size(), presets.size());
    json::Array expanded;
    for (const json::Value& row : rows) {
        json::Object job;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::string& name = *columns[c].as_string();
            const json::Value& value = row.as_array()->at(c);
            job.push_back(
                { name, name == "presetSnapshot" ? snapshots.at(std::get<std::uint64_t>(value.data())) : value, {} });
        }
        expanded.emplace_back(std::move(job));
    }
    const std::string from_table = json::to_string(json::Value(std::move(expanded)));
    EXPECT_TRUE(from_table == listed.body) << "the first difference is at byte "
                                           << std::ranges::mismatch(from_table, listed.body).in1 - from_table.begin();
    EXPECT_LT(table_reply.body.size(), listed.body.size() / 2);
}

TEST_F(Jobs, CreateFailuresInOrder)
{
    const Uuid missing = Uuid::random();
    std::string blank(kPagePreset);
    blank.replace(blank.find("\"Mine\""), 6, "\"\"");
    EXPECT_EQ(m_app.call("create_job", create_args(missing, m_dir / "o.mp4", blank)),
        failed(err::InvalidConfig { "preset name cannot be empty" }));
    EXPECT_EQ(m_app.call("create_job", create_args(missing, m_dir / "o.mp4")),
        failed(err::VideoNotFound { missing.to_string() }));
    EXPECT_EQ(count_rows(m_dir / "data" / "reelmint.db", "jobs"), 0);
}

// A camera's H.264 with PCM sound remuxed into MP4, or its H.264 copied into WebM: ffmpeg would fail the job at its
// start, so no job is made and the answer says which stream cannot go there and where it could.
TEST_F(Jobs, ACopyTheContainerCannotHoldMakesNoJob)
{
    model::VideoMetadata camera;
    camera.duration_seconds = 10;
    camera.width = 1920;
    camera.height = 1080;
    camera.video_codec = "h264";
    camera.audio_codec = "pcm_s16le";
    camera.has_audio = true;
    const model::Video video = store_video(m_app.pool(), camera, (m_dir / "camera.mov").string());
    const auto with_codecs
        = [](std::string_view video_codec, std::string_view audio_codec, std::string_view container) {
              std::string preset(kPagePreset);
              const auto swap = [&](std::string_view from, std::string_view to) {
                  preset.replace(preset.find(from), from.size(), to);
              };
              swap(R"("codec":"H264")", fmt::format(R"("codec":"{}")", video_codec));
              swap(R"("codec":"aac")", fmt::format(R"("codec":"{}")", audio_codec));
              swap(R"("container":"mp4")", fmt::format(R"("container":"{}")", container));
              return preset;
          };
    EXPECT_EQ(m_app.call("create_job", create_args(video.id, m_dir / "o.mp4", with_codecs("Copy", "copy", "mp4"))),
        failed(
            err::InvalidConfig { "PCM audio cannot be copied into MP4: choose MKV or MOV, or another audio codec." }));
    EXPECT_EQ(m_app.call("create_job", create_args(video.id, m_dir / "o.webm", with_codecs("Copy", "opus", "webm"))),
        failed(err::InvalidConfig {
            "H.264 video cannot be copied into WebM: choose MP4, MKV or MOV, or another video codec." }));
    EXPECT_EQ(count_rows(m_dir / "data" / "reelmint.db", "jobs"), 0);

    // The video copied and the sound encoded: a job.
    m_app.ok("create_job", create_args(video.id, m_dir / "o.mp4", with_codecs("Copy", "aac", "mp4")));
    EXPECT_EQ(count_rows(m_dir / "data" / "reelmint.db", "jobs"), 1);
}

TEST_F(Jobs, StatusRulesOfEachCommand)
{
    const model::Video video = store_video(m_app.pool());
    const model::Job completed = store_job(m_app.pool(), video.id, JobStatus::Completed, (m_dir / "done.mp4").string());
    std::ofstream(m_dir / "done.mp4") << "finished output";
    const model::Job running = store_job(m_app.pool(), video.id, JobStatus::Running, (m_dir / "run.mp4").string());
    const model::Job approved = store_job(m_app.pool(), video.id, JobStatus::Approved, "/tmp/a.mp4");

    EXPECT_EQ(m_app.call("cancel_job", id_args(completed.id)), failed(err::JobNotCancellable { "completed" }));
    EXPECT_EQ(job(completed.id), completed);
    EXPECT_EQ(m_app.call("requeue_job", id_args(running.id)), failed(err::JobNotCancellable { "running" }));
    EXPECT_EQ(
        m_app.call("approve_preview", id_args(approved.id, "jobId")), failed(err::JobNotCancellable { "approved" }));
    // A job the queue took between its creation and the approval runs already: nothing to refuse or change.
    EXPECT_EQ(m_app.call("approve_preview", id_args(running.id, "jobId")), kNull);
    EXPECT_EQ(job(running.id), running);
    for (const char* command : { "cancel_job", "requeue_job", "delete_job", "get_job" }) {
        const Uuid unknown = Uuid::random();
        EXPECT_EQ(m_app.call(command, id_args(unknown)), failed(err::JobNotFound { unknown.to_string() }));
    }

    // A finished job can be removed; its output stays. An unfinished one is stopped first, then removed.
    EXPECT_EQ(m_app.call("delete_job", id_args(completed.id)), kNull);
    EXPECT_FALSE(db::fetch_job(m_app.pool(), completed.id).value().has_value());
    EXPECT_TRUE(std::filesystem::exists(m_dir / "done.mp4"));
    EXPECT_EQ(m_app.call("delete_job", id_args(running.id)), kNull);
    EXPECT_FALSE(db::fetch_job(m_app.pool(), running.id).value().has_value());
}

TEST_F(Jobs, CancellingAWaitingJobMarksItAndTellsThePage)
{
    const model::Video video = store_video(m_app.pool());
    const model::Job waiting
        = store_job(m_app.pool(), video.id, JobStatus::AwaitingApproval, (m_dir / "w.mp4").string());
    std::ofstream(m_dir / "w.mp4") << "somebody's file";
    EXPECT_EQ(m_app.call("cancel_job", id_args(waiting.id)), kNull);
    const model::Job after = job(waiting.id);
    EXPECT_EQ(after.status, JobStatus::Cancelled);
    EXPECT_EQ(after.error, "cancelled by user");
    EXPECT_TRUE(after.finished_at.has_value());
    // No conversion was stopped, so no partial output of ours can be at the path.
    EXPECT_TRUE(std::filesystem::exists(m_dir / "w.mp4"));
    const std::string event = R"({"type":"jobStatusChange","jobId":")" + waiting.id.to_string()
        + R"(","oldStatus":"running","newStatus":"cancelled"})";
    EXPECT_TRUE(eventually([&] {
        const auto events = m_app.shell().events();
        return std::count(events.begin(), events.end(), shell::HeadlessShell::Event { "job-status-change", event })
            == 1;
    }));
}

TEST_F(Jobs, RequeueAndApproveMoveTheJobOn)
{
    const model::Video video = store_video(m_app.pool());
    model::Job failed_job = store_job(m_app.pool(), video.id, JobStatus::Failed, (m_dir / "f.mp4").string());
    ASSERT_TRUE(db::update_job_status(
        m_app.pool(), failed_job.id, JobStatus::Failed, std::nullopt, std::nullopt, std::string("boom"))
                    .has_value());
    const json::Value requeued = m_app.ok("requeue_job", id_args(failed_job.id));
    EXPECT_EQ(member_text(requeued, "status"), "queued");
    EXPECT_EQ(member_text(requeued, "error"), "");
    EXPECT_EQ(member_text(requeued, "finishedAt"), failed_job.finished_at->to_json_text());
    EXPECT_NE(member_text(requeued, "startedAt"), failed_job.started_at->to_json_text());

    const model::Job waiting = store_job(m_app.pool(), video.id, JobStatus::AwaitingApproval, "/tmp/x.mp4");
    EXPECT_EQ(m_app.call("approve_preview", id_args(waiting.id, "jobId")), kNull);
    // The loop is woken and picks the job at once; without metadata its worker fails it.
    EXPECT_TRUE(eventually([&] { return job(waiting.id).status == JobStatus::Failed; }, std::chrono::seconds(10)));
    EXPECT_EQ(job(waiting.id).error, "invalid encoding config: video has no metadata");
}

// Until `done` holds; false when the time runs out.
template <typename F> bool wait_for(F&& done)
{
    return eventually(std::forward<F>(done), std::chrono::seconds(10));
}

// The worker may finish a job between the cancel's first look and its write: the finished job must stay
// finished, its output in place, and the caller learns the status it really has.
TEST_F(Jobs, ACancelRacingTheEndOfAConversionLeavesTheCompletedJobAlone)
{
    const model::Video video = store_video(m_app.pool());
    const model::Job running = store_job(m_app.pool(), video.id, JobStatus::Running, (m_dir / "race.mp4").string());
    // A worker between two ffmpeg runs: registered, nothing to kill. Holding its process slot stops the cancel
    // after its first read, inside the stop step, until the conversion below has ended.
    auto slot = std::make_shared<queue::RunningJob>();
    slot->child = std::make_shared<ffmpeg::FfmpegChild>();
    m_app.state().queue->insert_running_job(running.id, slot);

    std::future<Reply> cancel;
    {
        std::unique_lock hold(slot->child->mutex);
        cancel = m_app.shell().invoke("cancel_job", *json::parse(id_args(running.id)));
        // The cancel has read the job once it has marked the slot (or holds it, waiting for the process).
        ASSERT_TRUE(wait_for([&] {
            std::unique_lock look(slot->mutex, std::try_to_lock);
            return !look.owns_lock() || slot->cancelled;
        }));
        std::ofstream(m_dir / "race.mp4") << "complete output";
        ASSERT_TRUE(db::update_job_status(
            m_app.pool(), running.id, JobStatus::Completed, std::nullopt, Timestamp::now(), std::nullopt)
                        .has_value());
    }
    EXPECT_EQ(cancel.get(), failed(err::JobNotCancellable { "completed" }));
    EXPECT_EQ(job(running.id).status, JobStatus::Completed);
    EXPECT_TRUE(std::filesystem::exists(m_dir / "race.mp4"));
    m_app.state().queue->remove_running_job(running.id);
}

// The mirror image: the cancel finds no ffmpeg to stop (the conversion has just ended) and marks the job; the
// worker's final write comes after it. The job stays cancelled and the page hears only of the cancel.
TEST_F(Jobs, AConversionEndingAfterACancelLeavesTheJobCancelled)
{
    const model::Video video = store_video(m_app.pool());
    queue::QueueManager& manager = *m_app.state().queue;
    struct Ending {
        const char* name;
        Result<std::string> outcome;
    };
    const Ending endings[] = {
        { "completed", std::string("/out/c.mp4") },
        { "failed", Unexpected(err::FfmpegFailed { 1, "broken" }) },
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        const model::Job running = store_job(m_app.pool(), video.id, JobStatus::Running, "/out/c.mp4");
        EXPECT_EQ(m_app.call("cancel_job", id_args(running.id)), kNull);
        queue::finish_job(manager, running, ending.outcome, queue::Permit {});
        const model::Job after = job(running.id);
        EXPECT_EQ(after.status, JobStatus::Cancelled);
        EXPECT_EQ(after.error, "cancelled by user");

        // A job that nobody cancelled finishes as before; its events come after any the first job caused.
        const model::Job other = store_job(m_app.pool(), video.id, JobStatus::Running, "/out/o.mp4");
        queue::finish_job(manager, other, std::string("/out/o.mp4"), queue::Permit {});
        EXPECT_EQ(job(other.id).status, JobStatus::Completed);
        ASSERT_TRUE(wait_for([&] {
            const auto events = m_app.shell().events();
            return std::ranges::any_of(events, [&](const shell::HeadlessShell::Event& e) {
                return e.name == "job-completed" && e.payload.find(other.id.to_string()) != std::string::npos;
            });
        }));
        std::vector<std::string> about_running;
        for (const auto& e : m_app.shell().events()) {
            if (e.payload.find(running.id.to_string()) != std::string::npos)
                about_running.push_back(e.name + " " + e.payload);
        }
        EXPECT_EQ(about_running,
            std::vector<std::string> { R"(job-status-change {"type":"jobStatusChange","jobId":")"
                + running.id.to_string() + R"(","oldStatus":"running","newStatus":"cancelled"})" });
    }
}

} // namespace
} // namespace reelmint::testing
