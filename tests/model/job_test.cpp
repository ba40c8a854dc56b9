/*
 * These tests check how jobs turn into text and back. Status names must map both ways exactly, and
 * a job, its progress and its preview state must be written to fixed JSON. Progress and preview
 * state read back from both object and positional array forms, with precise error messages. A
 * JobArrayWriter list must equal the jobs written one by one, and the status and progress entries
 * must write into an object the caller has already opened. The at helper and the shared replaced
 * function build timestamps and variants of a base text.
 */
#include "model/job.hpp"

#include "model/sample_preset.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reelmint::model {
namespace {

Timestamp at(std::string_view rfc3339)
{
    // The result is dereferenced unchecked, so every literal passed in must be a valid RFC 3339
    // timestamp.
    return *Timestamp::parse_rfc3339(rfc3339);
}

using testing::replaced;

TEST(JobStatusText, ExactNamesOnly)
{
    const std::pair<JobStatus, std::string_view> names[] = {
        { JobStatus::Queued, "queued" },
        { JobStatus::GeneratingPreview, "generating_preview" },
        { JobStatus::AwaitingApproval, "awaiting_approval" },
        { JobStatus::Approved, "approved" },
        { JobStatus::Running, "running" },
        { JobStatus::Completed, "completed" },
        { JobStatus::Failed, "failed" },
        { JobStatus::Cancelled, "cancelled" },
    };
    for (const auto& [status, text] : names) {
        EXPECT_EQ(job_status_text(status), text);
        EXPECT_EQ(parse_job_status(text), status);
    }
    // Parsing is exact: a different case, surrounding spaces, a hyphen in place of the underscore
    // and unknown words are all refused.
    for (std::string_view bad : { "Queued", " queued", "queued ", "QUEUED", "", "generating-preview", "done" })
        EXPECT_FALSE(parse_job_status(bad)) << bad;
    EXPECT_FALSE(is_finished(JobStatus::Running));
    EXPECT_TRUE(is_finished(JobStatus::Completed));
    EXPECT_TRUE(is_finished(JobStatus::Cancelled));
}

// A list copies the text of a snapshot while the next job's writes the same; each job must still read exactly as
// it does alone, including snapshots that compare equal but print differently (a frame rate of -0.0 and 0.0).
TEST(JobJson, ArrayWritesEachJobAsItWritesAlone)
{
    EncodingPreset fixed = testing::sample_preset();
    fixed.video.framerate = framerate::Fixed { 0.0 };
    EncodingPreset negative_zero = fixed;
    negative_zero.video.framerate = framerate::Fixed { -0.0 };
    // -0.0 and 0.0 compare equal as doubles, so the two presets are equal even though their
    // written text differs, as the later check on write_encoding_preset shows.
    ASSERT_EQ(fixed, negative_zero);
    EncodingPreset renamed = fixed;
    renamed.name = "Other";
    // Equal presets sit next to each other, and negative_zero follows fixed directly. fixed
    // returns after a renamed preset, and the untouched sample comes last.
    const EncodingPreset order[]
        = { fixed, fixed, negative_zero, negative_zero, renamed, fixed, testing::sample_preset() };

    std::vector<Job> jobs;
    for (const EncodingPreset& preset : order) {
        Job j;
        j.id = Uuid::random();
        j.video_id = Uuid::random();
        j.preset_snapshot = preset;
        j.output_path = "/out/" + std::to_string(jobs.size()) + ".mp4";
        j.created_at = at("2024-05-01T10:00:00.5Z");
        jobs.push_back(j);
    }
    std::string alone = "[";
    json::Writer w;
    JobArrayWriter list(w);
    for (const Job& j : jobs) {
        // alone starts as "[" (size 1), so a comma comes before every job except the first.
        alone += (alone.size() > 1 ? "," : "") + write_job(j);
        list.add(j);
    }
    list.finish();
    EXPECT_EQ(w.str(), alone + "]");
    EXPECT_NE(write_encoding_preset(fixed), write_encoding_preset(negative_zero));

    // Calling finish without any add still writes a complete empty array.
    json::Writer empty;
    JobArrayWriter none(empty);
    none.finish();
    EXPECT_EQ(empty.str(), "[]");
}

TEST(JobJson, ProgressFloatsAreSinglePrecision)
{
    struct Case {
        JobProgress progress;
        std::string_view text;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Floats print as their shortest single-precision text, so 59.94f appears as 59.94, and whole
    // values keep ".0". NaN and both infinities become null. The largest u32 eta and u64 frame
    // count print exactly.
    const Case cases[] = {
        { JobProgress {},
            R"({"percent":0.0,"currentFps":0.0,"currentSpeed":0.0,"etaSeconds":null,"framesProcessed":0})" },
        { JobProgress { 100.0f, 59.94f, 1.25f, 0u, 1800 },
            R"({"percent":100.0,"currentFps":59.94,"currentSpeed":1.25,"etaSeconds":0,"framesProcessed":1800})" },
        { JobProgress { 33.3f, 0.1f, 1e-7f, 4294967295u, 18446744073709551615u },
            R"({"percent":33.3,"currentFps":0.1,"currentSpeed":1e-7,"etaSeconds":4294967295,)"
            R"("framesProcessed":18446744073709551615})" },
        { JobProgress { nan, inf, -inf, std::nullopt, 1 },
            R"({"percent":null,"currentFps":null,"currentSpeed":null,"etaSeconds":null,"framesProcessed":1})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(write_job_progress(c.progress), c.text);
}

TEST(JobJson, ProgressReading)
{
    // An integer percent of 50 is accepted, reads as 50.0f and is written back as 50.0.
    const std::string base
        = R"({"percent":50,"currentFps":29.97,"currentSpeed":1.5,"etaSeconds":12,"framesProcessed":300})";
    auto p = read_job_progress(base);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(*p, (JobProgress { 50.0f, 29.97f, 1.5f, 12u, 300 }));
    EXPECT_EQ(write_job_progress(*p),
        R"({"percent":50.0,"currentFps":29.97,"currentSpeed":1.5,"etaSeconds":12,"framesProcessed":300})");

    // An explicit null and an absent etaSeconds both read as nullopt.
    EXPECT_EQ(
        read_job_progress(replaced(base, R"("etaSeconds":12)", R"("etaSeconds":null)"))->eta_seconds, std::nullopt);
    EXPECT_EQ(read_job_progress(replaced(base, R"("etaSeconds":12,)", ""))->eta_seconds, std::nullopt);
    const std::string fraction = replaced(base, R"("etaSeconds":12)", R"("etaSeconds":1.5)");
    // The column is the 1-based position of the 5, the last character of 1.5: its 0-based index
    // plus one.
    EXPECT_EQ(read_job_progress(fraction).error(),
        "invalid type: floating point `1.5`, expected u32 at line 1 column "
            + std::to_string(fraction.find(R"(1.5,"frames)") + 3));
    const std::string no_frames = replaced(base, R"(,"framesProcessed":300)", "");
    // The missing field is reported at a column equal to the text length, which is the closing
    // brace.
    EXPECT_EQ(read_job_progress(no_frames).error(),
        "missing field `framesProcessed` at line 1 column " + std::to_string(no_frames.size()));
    // Positional arrays are accepted. Four elements are one too few, and column 12 is the closing
    // bracket of the 12-character text.
    EXPECT_EQ(read_job_progress("[1,2,3,null]").error(),
        "invalid length 4, expected struct JobProgress with 5 elements at line 1 column 12");
    EXPECT_EQ(read_job_progress("[1,2,3,null,4]")->frames_processed, 4u);
}

TEST(JobJson, PreviewState)
{
    // The microsecond fraction must survive the round trip unchanged.
    const PreviewState p { 10.0, 5.5, "/data/previews/preview-1.mp4", at("2024-05-01T10:00:00.000001Z") };
    const std::string text = write_preview_state(p);
    EXPECT_EQ(text,
        R"({"clipStartSeconds":10.0,"clipDurationSeconds":5.5,"previewOutputPath":"/data/previews/preview-1.mp4",)"
        R"("generatedAt":"2024-05-01T10:00:00.000001Z"})");
    auto back = read_preview_state(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, p);

    // 03:30 at an offset of -06:30 is 10:00 UTC, so the parsed instant equals the original.
    auto offset = read_preview_state(replaced(text, "10:00:00.000001Z", "03:30:00.000001-06:30"));
    ASSERT_TRUE(offset) << offset.error();
    EXPECT_EQ(offset->generated_at, p.generated_at);

    EXPECT_FALSE(read_preview_state(replaced(text, "2024-05-01T10:00:00.000001Z", "yesterday")));
    // Column 9 is the closing bracket of the 9-character text.
    EXPECT_EQ(read_preview_state(R"([1,2,"x"])").error(),
        "invalid length 3, expected struct PreviewState with 4 elements at line 1 column 9");
}

TEST(JobJson, JobWrittenWithEveryMember)
{
    Job j;
    j.id = *Uuid::parse("11111111-2222-4333-8444-555555555555");
    // Braces and uppercase hex are accepted on parse. The written videoId below is lowercase and
    // has no braces.
    j.video_id = *Uuid::parse("{66666666-7777-4888-9999-AAAAAAAAAAAA}");
    j.preset_snapshot = testing::sample_preset();
    j.output_path = "/out/a.mp4";
    j.status = JobStatus::Queued;
    j.created_at = at("2024-05-01T10:00:00Z");
    const std::string head
        = R"({"id":"11111111-2222-4333-8444-555555555555","videoId":"66666666-7777-4888-9999-aaaaaaaaaaaa",)"
          R"("presetSnapshot":)"
        + std::string(testing::kSamplePresetText) + R"(,"outputPath":"/out/a.mp4",)";
    EXPECT_EQ(write_job(j),
        head
            + R"("status":"queued","createdAt":"2024-05-01T10:00:00Z","startedAt":null,"finishedAt":null,)"
              R"("progress":{"percent":0.0,"currentFps":0.0,"currentSpeed":0.0,"etaSeconds":null,"framesProcessed":0},)"
              R"("preview":null,"error":null})");

    j.status = JobStatus::Failed;
    j.started_at = at("2024-05-01T10:00:01.5Z");
    // Fractions are written in whole groups of three digits: 1.5 s gives .500, nine digits are
    // kept, and a zero fraction is left out.
    j.finished_at = at("2024-05-01T10:00:02.123456789Z");
    j.progress = JobProgress { 42.5f, 30.0f, 1.0f, 7u, 99 };
    j.preview = PreviewState { 0.0, 3.0, "/p.mp4", at("2024-05-01T10:00:00Z") };
    // The newline is escaped as \n in the written error.
    j.error = "ffmpeg exited with code 1: line one\nline two";
    EXPECT_EQ(write_job(j),
        head
            + R"("status":"failed","createdAt":"2024-05-01T10:00:00Z","startedAt":"2024-05-01T10:00:01.500Z",)"
              R"("finishedAt":"2024-05-01T10:00:02.123456789Z",)"
              R"("progress":{"percent":42.5,"currentFps":30.0,"currentSpeed":1.0,"etaSeconds":7,"framesProcessed":99},)"
              R"("preview":{"clipStartSeconds":0.0,"clipDurationSeconds":3.0,"previewOutputPath":"/p.mp4",)"
              R"("generatedAt":"2024-05-01T10:00:00Z"},"error":"ffmpeg exited with code 1: line one\nline two"})");
}

TEST(JobJson, StatusAndProgressEntriesForEvents)
{
    json::Writer w;
    // The entry writers add members to an object the caller opened and closes. The status entry
    // takes its key name from the caller.
    w.begin_object().key("jobId").string("x");
    write_job_status_entry(w, "newStatus", JobStatus::AwaitingApproval);
    write_job_progress_entry(w, JobProgress { 100.0f, 0.0f, 0.0f, std::nullopt, 5 });
    w.end_object();
    EXPECT_EQ(w.str(),
        R"({"jobId":"x","newStatus":"awaiting_approval","progress":{"percent":100.0,"currentFps":0.0,)"
        R"("currentSpeed":0.0,"etaSeconds":null,"framesProcessed":5}})");
}

} // namespace
} // namespace reelmint::model
