// Sources the worker must neither ruin nor trust blindly: an output path that names the source itself, and a
// truncated download that still announces its full length.

#include "fixture.hpp"

#include "core/child_process.hpp"

#include <gtest/gtest.h>

using namespace reelmint;
using namespace reelmint::queue;
using namespace reelmint::queue::testing;
using namespace std::chrono_literals;
using model::JobStatus;

namespace {

class Sources : public QueueFixture { };

// The job's row was written with its own source as the output (another spelling of it): ffmpeg would truncate
// the clip it reads. The worker refuses before ffmpeg runs.
TEST_F(Sources, AJobWhoseOutputIsItsSourceFailsAndLeavesTheSourceWhole)
{
    make_manager(1);
    const auto source = make_clip(m_dir->path() / "in.mp4", { .seconds = 2.0 });
    const auto size = fs::file_size(source);
    const auto video = add_video(source);
    const auto queued = add_job(video, fast_preset(), m_dir->path().string() + "/./in.mp4");
    start_loop();
    ASSERT_TRUE(wait_finished(queued.id));
    shut_down();

    const auto row = job(queued.id);
    EXPECT_EQ(row.status, JobStatus::Failed);
    EXPECT_EQ(row.error, "invalid encoding config: output path is the source file");
    EXPECT_EQ(fs::file_size(source), size);
    EXPECT_TRUE(is_valid_media(source, 2.0));
}

// Half of a 20 s download whose index sits at the front: ffprobe still reads 20 s, ffmpeg converts what is there,
// warns "partial file" and ends with success. A 10 s output is no success.
TEST_F(Sources, ATruncatedSourceFailsWithTheReasonInsteadOfCompletingShort)
{
    make_manager(1);
    const fs::path whole = m_dir->path() / "download.mp4";
    auto made = run_and_capture(test_support::clip_argv(
        whole, { .seconds = 20.0, .size = "320x240", .output_options = { "-movflags", "+faststart" } }));
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().message());
    fs::resize_file(whole, fs::file_size(whole) / 2);
    const auto video = add_video(whole);
    ASSERT_TRUE(video.metadata.has_value());
    ASSERT_NEAR(video.metadata->duration_seconds, 20.0, 0.1) << "the cut file still announces its full length";

    const auto output = m_dir->path() / "converted.mp4";
    const auto queued = add_job(video, fast_preset(), output);
    // A whole source next to it still completes: the check only catches outputs well short of their source.
    const auto intact = make_clip(m_dir->path() / "intact.mp4", { .seconds = 2.0 });
    const auto fine = add_job(add_video(intact), fast_preset(), m_dir->path() / "fine.mp4");
    start_loop();
    ASSERT_TRUE(wait_finished(queued.id));
    ASSERT_TRUE(wait_finished(fine.id));
    shut_down();

    const auto row = job(queued.id);
    EXPECT_EQ(row.status, JobStatus::Failed);
    const std::string error = row.error.value_or("");
    EXPECT_TRUE(error.starts_with("ffmpeg exited with code 0: output is ")) << error;
    EXPECT_TRUE(error.ends_with(" s long, expected 20.0 s: the source ended early (truncated file?)")) << error;
    EXPECT_FALSE(fs::exists(output)) << "a failed job leaves no partial output";
    EXPECT_EQ(job(fine.id).status, JobStatus::Completed);
}

} // namespace
