/*
 * Helpers that insert videos and jobs directly through the repository and return the rows they
 * stored. `valid_preset` gives a small, quick software H.264 preset; `store_job` snapshots it into
 * each job it stores. Insert failures are reported with `EXPECT_TRUE`, so the test keeps running
 * and still gets the row back.
 */
#pragma once

// Rows written straight through the repository, for states that no command creates (a job left running, a job
// waiting for approval) or that would otherwise need a real media file.

#include "core/time.hpp"
#include "core/uuid.hpp"
#include "db/repository.hpp"
#include "model/job.hpp"
#include "model/preset.hpp"
#include "model/video.hpp"
#include "support/media.hpp"

#include <gtest/gtest.h>

#include <string>

namespace reelmint::testing {

// Inserts a video with a random id, the fixed filename `source.mp4` and the given metadata, or
// none; tests use missing metadata to provoke `ProbeFailed`.
inline model::Video store_video(const db::Pool& pool, std::optional<model::VideoMetadata> metadata = std::nullopt,
    std::string source_path = "/videos/source.mp4")
{
    model::Video video;
    video.id = Uuid::random();
    video.source_path = std::move(source_path);
    video.filename = "source.mp4";
    video.added_at = Timestamp::now();
    video.metadata = std::move(metadata);
    EXPECT_TRUE(db::insert_video(pool, video).has_value());
    return video;
}

// Starts from the shared H.264 preset and resets its id to a default-constructed `Uuid`, then sets
// CRF 30, no hardware, the ultrafast speed and 96 kbps stereo audio.
inline model::EncodingPreset valid_preset()
{
    auto p = test_support::h264_preset();
    p.id = Uuid {};
    p.video.quality_mode = model::quality::Crf { 30 };
    p.video.hw_acceleration = model::hw::Disabled {};
    p.video.speed_preset = model::SpeedPreset::Ultrafast;
    p.audio.bitrate_kbps = 96;
    p.audio.channels = model::AudioChannels::Stereo;
    return p;
}

// Fills in timestamps from the status: for a job created at 100 s, any status other than `Queued`
// gets a start at 101 s, and a finished status also gets a finish at 102 s.
inline model::Job store_job(const db::Pool& pool, const Uuid& video_id, model::JobStatus status,
    std::string output_path, std::optional<Timestamp> created_at = std::nullopt)
{
    model::Job job;
    job.id = Uuid::random();
    job.video_id = video_id;
    job.preset_snapshot = valid_preset();
    job.output_path = std::move(output_path);
    job.status = status;
    job.created_at = created_at.value_or(Timestamp::now());
    if (status != model::JobStatus::Queued)
        job.started_at = Timestamp { job.created_at.seconds + 1, 0 };
    if (model::is_finished(status))
        job.finished_at = Timestamp { job.created_at.seconds + 2, 0 };
    EXPECT_TRUE(db::insert_job(pool, job).has_value());
    return job;
}

} // namespace reelmint::testing
