// Preview clips and size estimates with the real ffmpeg: where clips start, which videos are too short, the
// estimate against the real conversion, the user's hardware settings, and the files left behind.

#include "commands/db_helpers.hpp"
#include "commands/media_fixture.hpp"
#include "commands/preview.hpp"
#include "ffmpeg/args.hpp"
#include "ffmpeg/process.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace reelmint::testing {
namespace {

using shell::Reply;
namespace fs = std::filesystem;

// Runs the preview and estimate commands on media made by the `MediaApp` fixture and inspects the
// files they write under `data/previews`.
class PreviewCommands : public MediaApp {
protected:
    // Builds the command arguments: the video id as text, the preset as raw JSON, and
    // `startSeconds` only when a start is given.
    static std::string preset_args(const model::Video& video, const model::EncodingPreset& preset = valid_preset(),
        std::optional<double> start = std::nullopt)
    {
        ArgsBuilder args;
        args.text("videoId", video.id.to_string()).raw("preset", model::write_encoding_preset(preset));
        if (start)
            args.raw("startSeconds", fmt::format("{}", *start));
        return args.take();
    }
    fs::path previews() const { return m_dir / "data" / "previews"; }
    // Lists the entry names directly inside the previews folder; the folder must exist, or
    // `directory_iterator` throws.
    std::vector<std::string> preview_folder_names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(previews()))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // True while any `size-estimate-` entry remains in the previews folder; tests use it to check
    // that estimates clean up their samples.
    bool estimate_samples_left() const
    {
        return std::ranges::any_of(
            preview_folder_names(), [](const std::string& n) { return n.starts_with("size-estimate-"); });
    }
};

// A valid preset whose encoder is forced to NVENC, for checking which hardware choice each command
// follows.
model::EncodingPreset forced_nvenc()
{
    model::EncodingPreset p = valid_preset();
    p.video.hw_acceleration = model::hw::Forced { model::HwBackend::Nvenc };
    return p;
}

TEST_F(PreviewCommands, ClipsStartATenthInOrWhereAsked)
{
    const model::Video sixty = stored_clip("sixty.mp4", { .seconds = 60, .audio = false });
    const model::Video seven = stored_clip("seven.mp4", { .seconds = 7, .audio = false });

    struct Case {
        const model::Video* video;
        std::optional<double> start;
        double expected_start;
    };
    // A 60 s video with no start given starts at 6 s, a tenth in; an asked start of 42.5 is kept;
    // the 7 s video starts at 0. Every clip lasts 5 s.
    for (const Case c :
        { Case { &sixty, std::nullopt, 6 }, Case { &sixty, 42.5, 42.5 }, Case { &seven, std::nullopt, 0 } }) {
        const json::Value state = m_app.ok("generate_preview", preset_args(*c.video, valid_preset(), c.start));
        EXPECT_EQ(member_number(state, "clipStartSeconds"), c.expected_start);
        EXPECT_EQ(member_number(state, "clipDurationSeconds"), 5.0);
        const fs::path clip_path = member_text(state, "previewOutputPath");
        EXPECT_EQ(clip_path.parent_path(), previews());
        EXPECT_TRUE(clip_path.filename().string().starts_with("preview-"));
        // Probes the written clip itself, so its duration and codec are measured rather than taken
        // from the reply.
        auto metadata = ffmpeg::probe_video(clip_path);
        ASSERT_TRUE(metadata.has_value()) << metadata.error().message();
        EXPECT_NEAR(metadata->duration_seconds, 5.0, 0.1);
        EXPECT_EQ(metadata->video_codec, "h264");
    }
    // Previews never create job rows.
    EXPECT_EQ(count_rows(db_file(), "jobs"), 0);
}

TEST_F(PreviewCommands, ATrimmedVideoIsPreviewedInsideItsTrim)
{
    const model::Video video = stored_clip("twelve.mp4", { .seconds = 12, .audio = false });
    // Trims the 12 s video to 2–4 s before asking for a preview.
    m_app.ok("set_video_trim",
        ArgsBuilder().text("id", video.id.to_string()).raw("trim", R"({"startSeconds":2.0,"endSeconds":4.0})").take());
    const json::Value state = m_app.ok("generate_preview", preset_args(video));
    EXPECT_EQ(member_number(state, "clipStartSeconds"), 2.0);
    // The clip keeps inside the trim: it starts at 2 s and lasts the trim's 2 s instead of the
    // usual 5.
    EXPECT_EQ(member_number(state, "clipDurationSeconds"), 2.0);
    auto metadata = ffmpeg::probe_video(member_text(state, "previewOutputPath"));
    ASSERT_TRUE(metadata.has_value()) << metadata.error().message();
    EXPECT_NEAR(metadata->duration_seconds, 2.0, 0.1);
}

TEST_F(PreviewCommands, ShortVideosAndBadRequestsAreRefused)
{
    const model::Video exactly_five = stored_clip("five.mp4", { .seconds = 5, .audio = false });
    ASSERT_EQ(exactly_five.metadata->duration_seconds, 5.0);
    // A video exactly 5 s long is long enough for a preview.
    EXPECT_EQ(m_app.call("generate_preview", preset_args(exactly_five)).kind, Reply::Kind::Resolved);

    model::VideoMetadata short_one = *exactly_five.metadata;
    short_one.duration_seconds = 4.99;
    // Same metadata with only the recorded duration changed, stored against the same source file,
    // so only the duration decides the outcome.
    const model::Video too_short = store_video(m_app.pool(), short_one, exactly_five.source_path);
    // The error carries the video's duration and the preview's minimum: 4.99 against 5.0.
    EXPECT_EQ(m_app.call("generate_preview", preset_args(too_short)), failed(err::VideoTooShort { 4.99, 5.0 }));

    const model::Video nine = stored_clip("nine.mp4", { .seconds = 9.5, .audio = false });
    EXPECT_EQ(m_app.call("generate_preview", preset_args(nine)).kind, Reply::Kind::Resolved);
    model::VideoMetadata empty = *exactly_five.metadata;
    empty.duration_seconds = 0;
    const model::Video nothing = store_video(m_app.pool(), empty, exactly_five.source_path);
    // For the estimate the minimum is 0.1 s, so a recorded duration of 0 is refused.
    EXPECT_EQ(m_app.call("quick_size_estimate", preset_args(nothing)), failed(err::VideoTooShort { 0, 0.1 }));

    // Stored without metadata, so both commands fail with `ProbeFailed` before running ffmpeg.
    const model::Video bare = store_video(m_app.pool());
    // Never stored, so its random id matches no video row.
    model::Video unknown;
    unknown.id = Uuid::random();
    model::EncodingPreset bad = valid_preset();
    bad.name = "";
    for (const char* command : { "generate_preview", "quick_size_estimate" }) {
        EXPECT_EQ(m_app.call(command, preset_args(bare)), failed(err::ProbeFailed { "no metadata" })) << command;
        EXPECT_EQ(m_app.call(command, preset_args(unknown)), failed(err::VideoNotFound { unknown.id.to_string() }))
            << command;
        // An empty preset name is refused with an `invalid_config` error for both commands.
        const Reply invalid = m_app.call(command, preset_args(nine, bad));
        EXPECT_NE(invalid.body.find("\"invalid_config\""), std::string::npos) << invalid.body;
    }
    // None of these refusals leaves an estimate sample behind.
    EXPECT_FALSE(estimate_samples_left());
}

TEST_F(PreviewCommands, EstimateIsCloseToTheRealConversion)
{
    const model::Video video = stored_clip("sixty.mp4", { .seconds = 60, .size = "640x360" });
    const json::Value estimate = m_app.ok("quick_size_estimate", preset_args(video));
    // A 60 s video is sampled for 10 s.
    EXPECT_EQ(member_number(estimate, "sampleSeconds"), 10.0);
    EXPECT_EQ(member_number(estimate, "fullDurationSeconds"), video.metadata->duration_seconds);
    const double sample_bytes = member_number(estimate, "sampleBytes");
    const double estimated = member_number(estimate, "estimatedBytes");
    EXPECT_GT(sample_bytes, 0);
    // The estimate scales the sample's size by duration: 60 s / 10 s = 6 times the sample bytes,
    // truncated to whole bytes.
    EXPECT_EQ(estimated, std::trunc(video.metadata->duration_seconds / 10.0 * sample_bytes));
    // 1048576 is 2^20, so `estimatedMb` is the byte estimate in mebibytes.
    EXPECT_EQ(member_number(estimate, "estimatedMb"), estimated / 1048576.0);
    EXPECT_FALSE(estimate_samples_left());
    // The sample's own timing: start-up is a part of the run, and the run covered the sample's 10 seconds.
    const double wall = member_number(estimate, "sampleWallSeconds");
    EXPECT_GT(wall, 0);
    EXPECT_GE(member_number(estimate, "sampleStartupSeconds"), 0);
    EXPECT_LT(member_number(estimate, "sampleStartupSeconds"), wall);
    EXPECT_NEAR(member_number(estimate, "sampleEncodedSeconds"), 10.0, 0.1);

    const fs::path full = m_dir / "full.mp4";
    // A real single-run conversion of the whole video with the same preset, used to judge the
    // estimate.
    auto args = ffmpeg::build_ffmpeg_args(video, valid_preset(), full, ffmpeg::encode_mode::Single {});
    ASSERT_TRUE(args.has_value());
    ASSERT_TRUE(ffmpeg::run_ffmpeg(std::move(*args)).has_value());
    const auto real = static_cast<double>(fs::file_size(full));
    // Relative error against the real size; it must stay within 25% either way.
    const double error = (estimated - real) / real;
    // Prints the comparison so each run shows how close the estimate came.
    std::printf("size estimate of a 60 s clip: %.0f bytes, real conversion %.0f bytes, error %+.1f%%\n", estimated,
        real, error * 100);
    EXPECT_LT(std::abs(error), 0.25);
}

// A video no longer than the sample is sampled whole: its estimate is what its conversion measures, not the
// model's guess. A copy samples a minute, since ten seconds of copying take hardly longer than starting ffmpeg.
TEST_F(PreviewCommands, ShortVideosAreSampledWholeAndACopySamplesAMinute)
{
    model::EncodingPreset copy = valid_preset();
    copy.video.codec = model::VideoCodec::Copy;
    copy.audio.codec = model::AudioCodec::Copy;
    struct Case {
        const char* name;
        double seconds;
        model::EncodingPreset preset;
        double sampled;
    };
    // The 0.4 s and 9.5 s clips are sampled whole; the 90 s copy is sampled for 60 s.
    const Case cases[] = {
        { "a 0.4 s clip encoded", 0.4, valid_preset(), 0.4 },
        { "a 0.4 s clip copied", 0.4, copy, 0.4 },
        { "a 9.5 s clip encoded", 9.5, valid_preset(), 9.5 },
        { "a 90 s clip copied", 90, copy, 60 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clip's file name comes from its length, so each case writes a separate source file.
        const model::Video video = stored_clip(fmt::format("{}.mp4", c.seconds), { .seconds = c.seconds });
        const double duration = video.metadata->duration_seconds;
        const json::Value estimate = m_app.ok("quick_size_estimate", preset_args(video, c.preset));
        const double sampled = member_number(estimate, "sampleSeconds");
        // Compared with a tolerance, since the generated clip's probed length can differ slightly
        // from the length asked for.
        EXPECT_NEAR(sampled, c.sampled, 0.05);
        // Uses the probed duration, not the case's nominal seconds, because that is what the
        // command scales by.
        EXPECT_EQ(member_number(estimate, "estimatedBytes"),
            std::trunc(duration / sampled * member_number(estimate, "sampleBytes")));
        EXPECT_GT(member_number(estimate, "sampleWallSeconds"), 0);
        // The sample's encoded length matches the sampled length, so whole-clip samples cover the
        // whole clip.
        EXPECT_NEAR(member_number(estimate, "sampleEncodedSeconds"), c.sampled, 0.1);
        EXPECT_LT(member_number(estimate, "sampleStartupSeconds"), member_number(estimate, "sampleWallSeconds"));
    }
    EXPECT_FALSE(estimate_samples_left());
}

// A preview or a sample is an MP4 of the picture and its sound, whatever the preset copies into its own container:
// styled subtitles and a PCM second track that only MKV holds do not make them fail.
TEST_F(PreviewCommands, ACopyIntoMkvPreviewsAndSamplesAFileWithTracksMp4CannotHold)
{
    const fs::path subs = m_dir / "en.srt";
    {
        std::ofstream out(subs);
        out << "1\n00:00:00,000 --> 00:00:05,000\nHello\n";
    }
    // Builds an MKV with a video track, an AAC track and a PCM track, plus the SRT subtitles
    // converted to ASS.
    const model::Video film = stored_source("film.mkv",
        { "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=12", "-f", "lavfi", "-i", "sine=duration=12",
            "-f", "lavfi", "-i", "sine=duration=12", "-i", subs.string(), "-map", "0", "-map", "1", "-map", "2", "-map",
            "3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a:0", "aac", "-c:a:1",
            "pcm_s16le", "-c:s", "ass", "-shortest" });
    // Confirms the source really carries ASS subtitles, so the test exercises the styled case.
    ASSERT_EQ(film.metadata->subtitle_codecs, std::vector<std::string> { "ass" });
    model::EncodingPreset copy = valid_preset();
    copy.video.codec = model::VideoCodec::Copy;
    copy.audio.codec = model::AudioCodec::Copy;
    // A copy into MKV, whose tracks could not all be copied into the MP4 used for previews and
    // samples.
    copy.container = model::Container::Mkv;
    EXPECT_EQ(m_app.call("generate_preview", preset_args(film, copy)).kind, Reply::Kind::Resolved);
    EXPECT_GT(member_number(m_app.ok("quick_size_estimate", preset_args(film, copy)), "sampleBytes"), 0);
}

TEST_F(PreviewCommands, TheEstimateScalesToTheTrimButSamplesTheWholeVideo)
{
    // A 30 s video trimmed to 10–25 s, a 15 s span.
    const model::Video video = stored_clip("long.mp4", { .seconds = 30, .audio = false });
    ASSERT_TRUE(db::update_video_trim(m_app.pool(), video.id, model::TrimRange { 10, 25 }).has_value());
    const json::Value trimmed = m_app.ok("quick_size_estimate", preset_args(video));
    EXPECT_EQ(member_number(trimmed, "fullDurationSeconds"), 15.0);
    // The 10 s sample is scaled to the 15 s trim: 15 / 10 = 1.5 times the sample bytes.
    EXPECT_EQ(member_number(trimmed, "estimatedBytes"), std::trunc(1.5 * member_number(trimmed, "sampleBytes")));

    // A trim that ends before it starts (stored behind the commands' back) estimates nothing.
    ASSERT_TRUE(db::update_video_trim(m_app.pool(), video.id, model::TrimRange { 20, 5 }).has_value());
    const json::Value reversed = m_app.ok("quick_size_estimate", preset_args(video));
    // A reversed trim gives a duration of 0 and an estimate of 0, yet the sample is still encoded.
    EXPECT_EQ(member_number(reversed, "fullDurationSeconds"), 0.0);
    EXPECT_EQ(member_number(reversed, "estimatedBytes"), 0.0);
    EXPECT_GT(member_number(reversed, "sampleBytes"), 0.0);
}

// The sample's time stands for the conversion's only when it runs what the conversion runs: for a two-pass preset
// both passes (the first far cheaper than a one-run encode, neither with the speed preset), not one run counted
// twice.
TEST_F(PreviewCommands, ASampleRunsFfmpegAsTheConversionWill)
{
    const model::Video video = stored_clip("twelve.mp4", { .seconds = 12 });
    model::EncodingPreset two_pass = valid_preset();
    two_pass.video.quality_mode = model::quality::TwoPass { 400 };
    two_pass.video.speed_preset = model::SpeedPreset::Slow;
    const fs::path sample = m_dir / "sample.mp4";
    const fs::path log = m_dir / "pass" / "ffmpeg2pass";
    // A window of 10 s starting at 1 s; the expected runs below encode it as `-ss 1.000` and `-t
    // 10.000`.
    const commands::ClipWindow window { 1, 10 };

    // The conversion's run, reading the window instead of the whole video.
    const auto over_window = [&](const model::EncodingPreset& preset, ffmpeg::EncodeMode mode) {
        auto args = ffmpeg::build_ffmpeg_args(video, preset, sample, std::move(mode)).value();
        const auto input = std::ranges::find(args, "-i");
        // `input + 2` is just past `-i` and its path; this insert comes first because the next
        // insert, placed before `-i`, would shift the positions.
        args.insert(input + 2, { "-t", "10.000" });
        args.insert(std::ranges::find(args, "-i"), { "-ss", "1.000" });
        return args;
    };
    using Runs = std::vector<std::vector<std::string>>;
    // A two-pass preset samples with a first-pass run and a second-pass run that share one pass
    // log.
    EXPECT_EQ(commands::sample_runs(video, two_pass, sample, window, log),
        (Runs { over_window(two_pass, ffmpeg::encode_mode::FirstPass { log }),
            over_window(two_pass, ffmpeg::encode_mode::SecondPass { log }) }));
    // A single-run preset samples with exactly one run.
    EXPECT_EQ(commands::sample_runs(video, valid_preset(), sample, window, log),
        (Runs { over_window(valid_preset(), ffmpeg::encode_mode::Single {}) }));

    // Both passes run for real; their pass log goes with the sample.
    const fs::path tmp = m_dir / "tmp";
    fs::create_directories(tmp);
    const std::string old_tmp = fs::temp_directory_path().string();
    ::setenv("TMPDIR", tmp.c_str(), 1);
    const json::Value estimate = m_app.ok("quick_size_estimate", preset_args(video, two_pass));
    ::setenv("TMPDIR", old_tmp.c_str(), 1);
    EXPECT_NEAR(member_number(estimate, "sampleEncodedSeconds"), 10.0, 0.1);
    EXPECT_LT(member_number(estimate, "sampleStartupSeconds"), member_number(estimate, "sampleWallSeconds"));
    // Nothing from either pass is left in the temp folder.
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_FALSE(estimate_samples_left());
}

TEST_F(PreviewCommands, ThePreviewFollowsTheHardwareSettingsAndTheEstimateThePreset)
{
    const model::Video video = stored_clip("in.mp4", { .seconds = 12, .audio = false });
    model::AppSettings settings;
    settings.hw_accel_override = model::HwAccelOverride::SoftwareOnly;
    // Stored directly through the repository, so the setting is in place before either command
    // runs.
    ASSERT_TRUE(db::store_settings(m_app.pool(), settings).has_value());

    // No NVIDIA encoder runs here: the preview works only because the setting turned hardware off.
    EXPECT_EQ(m_app.call("generate_preview", preset_args(video, forced_nvenc())).kind, Reply::Kind::Resolved);
    // The estimate runs the preset as given, so it tries NVENC and fails with `ffmpeg_failed`.
    const Reply estimate = m_app.call("quick_size_estimate", preset_args(video, forced_nvenc()));
    EXPECT_NE(estimate.body.find("\"ffmpeg_failed\""), std::string::npos) << estimate.body;
    // Even the failed estimate leaves no sample behind.
    EXPECT_FALSE(estimate_samples_left());
}

TEST_F(PreviewCommands, AFailedRunIsReportedAndLeavesNoSample)
{
    const model::Video video = stored_clip("gone.mp4", { .seconds = 12, .audio = false });
    // Deleting the source after it was stored makes ffmpeg fail when either command runs.
    fs::remove(video.source_path);
    for (const char* command : { "generate_preview", "quick_size_estimate" }) {
        const Reply reply = m_app.call(command, preset_args(video));
        EXPECT_NE(reply.body.find("\"ffmpeg_failed\""), std::string::npos) << command << ": " << reply.body;
    }
    EXPECT_FALSE(estimate_samples_left());
    // A failed preview or estimate creates no job rows either.
    EXPECT_EQ(count_rows(db_file(), "jobs"), 0);
}

} // namespace
} // namespace reelmint::testing
