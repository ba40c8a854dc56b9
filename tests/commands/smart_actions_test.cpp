// The smart actions with the real ffmpeg: each output read back by ffprobe, the parameter checks with their
// texts, and the failures.

#include "app/shutdown.hpp"
#include "commands/media_fixture.hpp"
#include "commands/partial_outputs.hpp"
#include "core/child_process.hpp"
#include "support/process.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <optional>

namespace reelmint::testing {
namespace {

using shell::Reply;
namespace fs = std::filesystem;

// The first stream of a file, as ffprobe reports it.
struct StreamInfo {
    std::string codec;
    double channels = 0;
    double duration = 0;
    std::size_t streams = 0;
};

StreamInfo probe_first_stream(const fs::path& file)
{
    const std::string out = ffmpeg::testing::run_tool({ "ffprobe", "-v", "error", "-print_format", "json",
        "-show_entries", "stream=codec_name,channels:format=duration", file.string() });
    auto parsed = json::parse(out);
    EXPECT_TRUE(parsed.has_value()) << out;
    StreamInfo info;
    if (!parsed)
        return info;
    const json::Array* streams = parsed->find("streams")->as_array();
    info.streams = streams->size();
    if (!streams->empty()) {
        info.codec = member_text(streams->front(), "codec_name");
        info.channels = member_number(streams->front(), "channels");
    }
    info.duration = std::stod(member_text(*parsed->find("format"), "duration"));
    return info;
}

class SmartActions : public MediaApp {
protected:
    static std::string action_args(const model::Video& video, std::string_view params)
    {
        return ArgsBuilder().text("videoId", video.id.to_string()).raw("params", params).take();
    }
    static std::string audio_params(std::string_view format, int kbps, std::string_view channels, const fs::path& out)
    {
        return fmt::format(R"({{"format":"{}","bitrateKbps":{},"channels":"{}","outputPath":{}}})", format, kbps,
            channels, quoted(out));
    }
    static std::string gif_params(int width, int fps, std::string_view quality, bool loop, const fs::path& out)
    {
        return fmt::format(R"({{"width":{},"fps":{},"quality":"{}","loopForever":{},"outputPath":{}}})", width, fps,
            quality, loop, quoted(out));
    }
    static std::string speed_params(double multiplier, bool keep_audio, const fs::path& out)
    {
        return fmt::format(
            R"({{"multiplier":{},"keepAudio":{},"outputPath":{}}})", multiplier, keep_audio, quoted(out));
    }
    static std::string quoted(const fs::path& p)
    {
        json::Writer w;
        w.string(p.string());
        return w.take();
    }
    // The call must answer exactly the path it was given.
    void expect_path_answer(std::string_view command, const std::string& args, const fs::path& out)
    {
        EXPECT_EQ(m_app.call(command, args), (Reply { Reply::Kind::Resolved, quoted(out) })) << args;
    }
    // The unfinished outputs in a folder (their hidden temporary names), and the markers that name them.
    static std::vector<std::string> unfinished_in(const fs::path& folder)
    {
        std::vector<std::string> found;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().starts_with(".reelmint-"))
                found.push_back(it->path().filename().string());
        return found;
    }
    std::vector<std::string> markers() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(m_dir / "data" / commands::kPartialOutputsFolder))
            found.push_back(entry.path().filename().string());
        return found;
    }
    // Half an hour of sound (with a picture a second), in FLAC so that making it is quick.
    model::Video stored_long_sound()
    {
        const fs::path path = m_dir / "talk.mkv";
        ffmpeg::testing::run_tool({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
            "testsrc2=size=64x48:rate=1:duration=1800", "-f", "lavfi", "-i", "sine=duration=1800", "-c:v", "libx264",
            "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "flac", "-shortest", path.string() });
        auto metadata = ffmpeg::probe_video(path);
        EXPECT_TRUE(metadata.has_value());
        return store_video(m_app.pool(), metadata.value_or(model::VideoMetadata {}), path.string());
    }
    // One call of each action writing into `out`: {command, arguments, output}.
    struct ActionCall {
        const char* command;
        std::string args;
        fs::path output;
    };
    std::vector<ActionCall> one_of_each(const model::Video& video, const fs::path& out, int gif_fps = 10,
        double speed = 2, const model::Video* sound = nullptr) const
    {
        return {
            { "extract_audio",
                action_args(sound == nullptr ? video : *sound, audio_params("mp3", 320, "stereo", out / "a.mp3")),
                out / "a.mp3" },
            { "make_gif", action_args(video, gif_params(320, gif_fps, "high", true, out / "a.gif")), out / "a.gif" },
            { "change_speed", action_args(video, speed_params(speed, true, out / "a.mp4")), out / "a.mp4" },
        };
    }
};

TEST_F(SmartActions, ExtractAudioWritesEachFormat)
{
    const model::Video video = stored_clip("in.mp4", { .seconds = 4 });
    struct Case {
        const char* format;
        const char* channels;
        const char* file;
        const char* codec;
        double expected_channels;
    };
    for (const Case c : { Case { "mp3", "stereo", "out/a.mp3", "mp3", 2 }, Case { "m4a", "mono", "a.m4a", "aac", 1 },
             Case { "wav", "source", "deep/er/a.wav", "pcm_s16le", 1 } }) {
        const fs::path out = m_dir / c.file;
        expect_path_answer("extract_audio", action_args(video, audio_params(c.format, 128, c.channels, out)), out);
        const StreamInfo info = probe_first_stream(out);
        EXPECT_EQ(info.codec, c.codec) << c.file;
        EXPECT_EQ(info.channels, c.expected_channels) << c.file;
        EXPECT_NEAR(info.duration, 4.0, 0.15) << c.file;
    }

    // The stored trim cuts the audio too.
    ASSERT_TRUE(db::update_video_trim(m_app.pool(), video.id, model::TrimRange { 1, 2.5 }).has_value());
    const fs::path trimmed = m_dir / "trimmed.wav";
    expect_path_answer("extract_audio", action_args(video, audio_params("wav", 0, "source", trimmed)), trimmed);
    EXPECT_NEAR(probe_first_stream(trimmed).duration, 1.5, 0.05);
}

TEST_F(SmartActions, ExtractAudioRefusesASilentSourceBeforeMakingFolders)
{
    const model::Video silent = stored_clip("silent.mp4", { .seconds = 2, .audio = false });
    const fs::path out = m_dir / "new-folder" / "a.mp3";
    EXPECT_EQ(m_app.call("extract_audio", action_args(silent, audio_params("mp3", 192, "source", out))),
        failed(err::InvalidConfig { "source has no audio track" }));
    EXPECT_FALSE(fs::exists(out.parent_path()));
}

TEST_F(SmartActions, GifsHaveTheAskedSizeRateAndQuality)
{
    const model::Video video = stored_clip("in.mp4", { .seconds = 2, .size = "320x240" });
    struct Case {
        int width;
        int fps;
        const char* quality;
        unsigned expected_width;
    };
    for (const Case c :
        { Case { 200, 10, "standard", 200 }, Case { 321, 5, "tiny", 160 }, Case { 160, 20, "high", 160 } }) {
        const fs::path out = m_dir / fmt::format("{}.gif", c.quality);
        expect_path_answer("make_gif", action_args(video, gif_params(c.width, c.fps, c.quality, true, out)), out);
        auto gif = ffmpeg::probe_video(out);
        ASSERT_TRUE(gif.has_value()) << gif.error().message();
        EXPECT_EQ(gif->video_codec, "gif");
        EXPECT_EQ(gif->width, c.expected_width) << c.quality;
        EXPECT_NEAR(gif->framerate, c.fps, 0.01) << c.quality;
        EXPECT_FALSE(gif->has_audio);
    }

    // A stored trim shortens the animation.
    ASSERT_TRUE(db::update_video_trim(m_app.pool(), video.id, model::TrimRange { 0.5, 1.5 }).has_value());
    const fs::path out = m_dir / "trimmed.gif";
    expect_path_answer("make_gif", action_args(video, gif_params(100, 10, "standard", false, out)), out);
    auto trimmed = ffmpeg::probe_video(out);
    ASSERT_TRUE(trimmed.has_value());
    EXPECT_EQ(trimmed->width, 100U);
    EXPECT_NEAR(trimmed->duration_seconds, 1.0, 0.15);
}

// The estimate against the GIF the action then makes: a moving picture, where every frame adds, and a still one,
// where nearly all of the file is its first frame (a sample scaled up as a whole would count that frame again for
// every few seconds).
TEST_F(SmartActions, TheGifEstimateIsCloseToTheGifMadeAndLeavesNothingBehind)
{
    const model::Video moving = stored_clip("moving.mp4", { .seconds = 20, .size = "640x360" });
    const fs::path still_path = m_dir / "still.mp4";
    ffmpeg::testing::run_tool({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
        "smptebars=size=640x360:rate=25:duration=20", "-c:v", "libx264", "-pix_fmt", "yuv420p", still_path.string() });
    const model::Video still = store_video(m_app.pool(), ffmpeg::probe_video(still_path).value(), still_path.string());

    struct Case {
        const model::Video* video;
        int width;
        int fps;
        const char* quality;
        std::optional<model::TrimRange> trim;
    };
    const Case cases[] = {
        { &moving, 320, 10, "standard", std::nullopt },
        { &moving, 480, 12, "high", std::nullopt },
        { &moving, 480, 12, "tiny", std::nullopt },
        { &moving, 240, 8, "standard", model::TrimRange { 5, 15 } },
        { &still, 480, 12, "standard", std::nullopt },
        { &still, 320, 15, "high", std::nullopt },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(db::update_video_trim(m_app.pool(), c.video->id, c.trim).has_value());
        const fs::path out = m_dir / "made.gif";
        fs::remove(out);
        const std::string params = gif_params(c.width, c.fps, c.quality, true, out);
        const json::Value estimate = m_app.ok("gif_size_estimate", action_args(*c.video, params));
        EXPECT_FALSE(fs::exists(out)) << "the estimate writes no output";
        expect_path_answer("make_gif", action_args(*c.video, params), out);
        const auto real = static_cast<double>(fs::file_size(out));
        const double ratio = member_number(estimate, "estimatedBytes") / real;
        const std::string what = fmt::format("{} {} px {} fps {}{}", fs::path(c.video->source_path).filename().string(),
            c.width, c.fps, c.quality, c.trim ? " trimmed" : "");
        std::printf("gif estimate, %s: %.0f bytes, made %.0f (ratio %.2f)\n", what.c_str(),
            member_number(estimate, "estimatedBytes"), real, ratio);
        EXPECT_GT(ratio, 0.5) << what;
        EXPECT_LT(ratio, 2.0) << what;
        EXPECT_EQ(member_number(estimate, "fullDurationSeconds"), c.trim ? 10.0 : c.video->metadata->duration_seconds);
        EXPECT_EQ(member_number(estimate, "sampleSeconds"), 4.0) << what;
    }

    // A trim of no length is nothing to make, and nothing is run for it.
    ASSERT_TRUE(db::update_video_trim(m_app.pool(), moving.id, model::TrimRange { 8, 8 }).has_value());
    const json::Value empty
        = m_app.ok("gif_size_estimate", action_args(moving, gif_params(480, 12, "standard", true, m_dir / "x.gif")));
    EXPECT_EQ(member_number(empty, "estimatedBytes"), 0.0);
    EXPECT_EQ(member_number(empty, "sampleBytes"), 0.0);

    for (const auto& entry : fs::directory_iterator(m_dir / "data" / "previews"))
        ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(SmartActions, SpeedChangesScaleTheDuration)
{
    const model::Video video = stored_clip("in.mp4", { .seconds = 4 });
    const model::Video silent = stored_clip("silent.mp4", { .seconds = 4, .audio = false });
    struct Case {
        const model::Video* source;
        double multiplier;
        bool keep_audio;
        double duration;
        bool audio;
    };
    for (const Case c : { Case { &video, 2, true, 2, true }, Case { &video, 0.5, false, 8, false },
             Case { &silent, 4, true, 1, false } }) {
        const fs::path out = m_dir / fmt::format("speed-{}-{}.mp4", c.multiplier, c.keep_audio);
        expect_path_answer("change_speed", action_args(*c.source, speed_params(c.multiplier, c.keep_audio, out)), out);
        auto result = ffmpeg::probe_video(out);
        ASSERT_TRUE(result.has_value()) << result.error().message();
        EXPECT_EQ(result->video_codec, "h264");
        EXPECT_NEAR(result->duration_seconds, c.duration, 0.15) << out;
        EXPECT_EQ(result->has_audio, c.audio) << out;
        if (c.audio) {
            EXPECT_EQ(result->audio_codec, "aac");
        }
    }

    // With a trim, the trimmed part is what changes speed: 2 s of source at double speed.
    ASSERT_TRUE(db::update_video_trim(m_app.pool(), video.id, model::TrimRange { 1, 3 }).has_value());
    const fs::path out = m_dir / "trimmed.mp4";
    expect_path_answer("change_speed", action_args(video, speed_params(2, true, out)), out);
    EXPECT_NEAR(ffmpeg::probe_video(out).value().duration_seconds, 1.0, 0.15);
}

// The speed change writes what conversions write, whatever the source: even sides (x264 refuses 1279x719) and
// 8-bit 4:2:0 in H.264 High, not a ProRes source's 4:2:2 10-bit or a 10-bit source's High 10.
TEST_F(SmartActions, SpeedChangesWriteAPictureEveryPlayerPlays)
{
    const auto picture = [](std::string size) {
        return std::vector<std::string> { "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=1", "-f",
            "lavfi", "-i", "sine=duration=1:sample_rate=48000", "-shortest" };
    };
    const auto with = [](std::vector<std::string> a, std::initializer_list<std::string> b) {
        a.insert(a.end(), b);
        return a;
    };
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> args;
        std::pair<unsigned, unsigned> size;
    };
    const Case cases[] = {
        { "odd-sized VP9", "odd.webm",
            with(picture("1279x719"),
                { "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus" }),
            { 1278, 718 } },
        { "ProRes with 24-bit PCM", "prores.mov",
            with(picture("320x240"), { "-c:v", "prores_ks", "-c:a", "pcm_s24le" }), { 320, 240 } },
        { "10-bit HEVC", "ten-bit.mp4",
            with(picture("320x240"),
                { "-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params",
                    "log-level=none", "-c:a", "aac" }),
            { 320, 240 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const model::Video video = stored_source(c.file, c.args);
        const fs::path out = m_dir / (std::string(c.file) + ".fast.mp4");
        expect_path_answer("change_speed", action_args(video, speed_params(2, true, out)), out);
        auto result = ffmpeg::probe_video(out);
        ASSERT_TRUE(result.has_value()) << result.error().message();
        EXPECT_EQ(result->video_codec, "h264");
        EXPECT_EQ(std::pair(result->width, result->height), c.size);
        EXPECT_EQ(result->pixel_format, "yuv420p");
        EXPECT_EQ(result->video_profile, "High");
        EXPECT_NEAR(result->duration_seconds, 0.5, 0.15);
    }
}

// Extracted sound is what the dialog said: 320 kbps MP3 from an 8 kHz recording (MP3 allows at most 64 kbps at
// that rate, so the sound is resampled), and WAV as deep as the source's PCM.
TEST_F(SmartActions, ExtractedSoundKeepsTheRateAndDepthAskedFor)
{
    const auto sound = [](std::string rate, std::string codec) {
        return std::vector<std::string> { "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=2", "-f",
            "lavfi", "-i", "sine=duration=2:sample_rate=" + rate, "-shortest", "-c:v", "libx264", "-preset",
            "ultrafast", "-pix_fmt", "yuv420p", "-c:a", codec };
    };
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> source;
        const char* format;
        const char* codec;
        double min_kbps;
    };
    const Case cases[] = {
        { "8 kHz recording to 320 kbps MP3", "phone-call.mov", sound("8000", "pcm_s16le"), "mp3", "mp3", 300 },
        { "48 kHz to 320 kbps MP3", "clip.mp4", sound("48000", "aac"), "mp3", "mp3", 300 },
        { "24-bit PCM to WAV", "camera.mov", sound("48000", "pcm_s24le"), "wav", "pcm_s24le", 0 },
        { "32-bit float PCM to WAV", "float.mov", sound("48000", "pcm_f32le"), "wav", "pcm_f32le", 0 },
        { "AAC to WAV", "compressed.mp4", sound("48000", "aac"), "wav", "pcm_s16le", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const model::Video video = stored_source(c.file, c.source);
        const fs::path out = m_dir / (std::string(c.file) + "." + c.format);
        expect_path_answer("extract_audio", action_args(video, audio_params(c.format, 320, "source", out)), out);
        auto stream = json::parse(ffmpeg::testing::run_tool({ "ffprobe", "-v", "error", "-select_streams", "a:0",
            "-show_entries", "stream=codec_name,bit_rate", "-of", "json", out.string() }));
        ASSERT_TRUE(stream.has_value());
        const json::Value& first = stream->find("streams")->as_array()->front();
        EXPECT_EQ(member_text(first, "codec_name"), c.codec);
        if (c.min_kbps > 0) {
            EXPECT_GE(std::stod(member_text(first, "bit_rate")) / 1000, c.min_kbps);
        }
    }
}

// A DVD-style picture (stored 352x288, shown 16:9) makes a 16:9 GIF with square pixels: most viewers ignore a
// GIF's pixel shape and would show it squeezed to 11:9.
TEST_F(SmartActions, AGifOfAnAnamorphicSourceHasSquarePixels)
{
    const model::Video video = stored_clip("dvd.mp4", { .seconds = 1, .size = "352x288", .filter = "setsar=16/11" });
    for (const char* quality : { "standard", "high" }) {
        SCOPED_TRACE(quality);
        const fs::path out = m_dir / fmt::format("{}.gif", quality);
        expect_path_answer("make_gif", action_args(video, gif_params(256, 10, quality, true, out)), out);
        const std::string shape = ffmpeg::testing::run_tool({ "ffprobe", "-v", "error", "-select_streams", "v:0",
            "-show_entries", "stream=width,height,sample_aspect_ratio", "-of", "csv=p=0", out.string() });
        // GIF has no pixel shape at all once it is square: ffprobe then reads 0:1 or nothing.
        EXPECT_TRUE(shape.starts_with("256,144")) << shape;
        EXPECT_EQ(ffmpeg::probe_video(out).value().sample_aspect, std::nullopt) << shape;
    }
}

TEST_F(SmartActions, MultiplierChecksComeFirstAndNameTheValue)
{
    const model::Video video = stored_clip("in.mp4", { .seconds = 1 });
    model::Video unknown;
    unknown.id = Uuid::random();
    const fs::path out = m_dir / "o.mp4";
    struct Case {
        const model::Video* video;
        const char* multiplier;
        Reply expected;
    };
    const AppError range = err::InvalidConfig { "speed multiplier must be between 0.01 and 64" };
    for (const Case& c : {
             Case { &video, "0", failed(err::InvalidConfig { "speed multiplier must be > 0, got 0" }) },
             Case { &unknown, "-1", failed(err::InvalidConfig { "speed multiplier must be > 0, got -1" }) },
             Case { &unknown, "64.0001", failed(range) },
             Case { &video, "0.0099", failed(range) },
             Case { &unknown, "2", failed(err::VideoNotFound { unknown.id.to_string() }) },
         }) {
        const std::string params
            = fmt::format(R"({{"multiplier":{},"keepAudio":true,"outputPath":{}}})", c.multiplier, quoted(out));
        EXPECT_EQ(m_app.call("change_speed", action_args(*c.video, params)), c.expected) << c.multiplier;
    }
    EXPECT_FALSE(fs::exists(out));
    // Both ends of the range are accepted.
    for (const double edge : { 64.0, 0.01 }) {
        const fs::path edge_out = m_dir / fmt::format("edge-{}.mp4", edge);
        expect_path_answer("change_speed", action_args(video, speed_params(edge, false, edge_out)), edge_out);
    }
}

// ffmpeg would truncate the clip it is still reading: however the output path names the source, the action is
// refused before ffmpeg runs and the source stays whole.
TEST_F(SmartActions, AnOutputThatIsTheSourceIsRefused)
{
    const model::Video video = stored_clip("clip.mp4", { .seconds = 1 });
    const auto size = fs::file_size(video.source_path);
    fs::create_symlink(video.source_path, m_dir / "link.mp4");
    const std::string d = m_dir.path().string();
    const Reply refused = failed(err::InvalidConfig { "output path is the source file" });
    struct Case {
        const char* command;
        std::string params;
    };
    const Case cases[] = {
        { "extract_audio", audio_params("mp3", 128, "source", d + "//clip.mp4") },
        { "make_gif", gif_params(100, 10, "standard", true, d + "/./clip.mp4") },
        { "change_speed", speed_params(2, true, d + "/link.mp4") },
        { "extract_audio", audio_params("wav", 0, "source", d + "/sub/../clip.mp4") },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_app.call(c.command, action_args(video, c.params)), refused) << c.command << " " << c.params;
        EXPECT_EQ(fs::file_size(video.source_path), size);
    }
    EXPECT_TRUE(ffmpeg::probe_video(video.source_path).has_value());
}

TEST_F(SmartActions, AnOutputFolderThatCannotBeMadeIsNamed)
{
    const model::Video video = stored_clip("in.mp4", { .seconds = 1 });
    std::ofstream(m_dir / "taken") << "a file, not a folder";
    const fs::path folder = m_dir / "taken" / "gifs";
    EXPECT_EQ(m_app.call("make_gif", action_args(video, gif_params(100, 10, "standard", true, folder / "o.gif"))),
        failed(err::Io { "cannot create the folder " + folder.string() + ": Not a directory (os error 20)" }));
}

// An output appears only whole, under its own name: nothing else is left beside it, no marker stays behind, and a
// failed run leaves an earlier file at that path as it was.
TEST_F(SmartActions, AnOutputAppearsOnlyWhenWholeAndAFailureLeavesNothing)
{
    const model::Video video = stored_clip("in.mp4", { .seconds = 2 });
    const fs::path out = m_dir / "out";
    for (const ActionCall& c : one_of_each(video, out)) {
        SCOPED_TRACE(c.command);
        expect_path_answer(c.command, c.args, c.output);
        EXPECT_GT(fs::file_size(c.output), 0U);
    }
    EXPECT_EQ(unfinished_in(out), std::vector<std::string> {});
    EXPECT_EQ(markers(), std::vector<std::string> {});

    for (const auto& entry : fs::directory_iterator(out))
        std::ofstream(entry.path(), std::ios::trunc) << "an earlier file";
    fs::remove(video.source_path);
    for (const ActionCall& c : one_of_each(video, out)) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(member_text(json::parse(m_app.call(c.command, c.args).body).value(), "code"), "ffmpeg_failed");
        std::ifstream kept(c.output);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "an earlier file");
    }
    EXPECT_EQ(unfinished_in(out), std::vector<std::string> {});
    EXPECT_EQ(markers(), std::vector<std::string> {});
}

// The user's own files at the names the actions are asked for stay byte for byte as they were: each action writes
// the first free numbered name instead and answers it, as a conversion does, also when the file appears at the
// name while ffmpeg is writing.
TEST_F(SmartActions, AnActionNeverReplacesAFileAtItsName)
{
    const model::Video video = stored_clip("clip.mp4", { .seconds = 2 });
    const fs::path out = m_dir / "out";
    fs::create_directories(out);
    std::map<fs::path, std::string> users_files;
    for (const char* name : { "a.mp3", "a.gif", "a.mp4", "a_2.mp4" }) {
        users_files[out / name] = fmt::format("the user's own {}", name);
        std::ofstream(out / name) << users_files[out / name];
    }
    fs::create_symlink(m_dir / "elsewhere" / "a_3.mp4", out / "a_3.mp4"); // a link, leading nowhere yet
    const std::map<std::string, fs::path> expected { { "extract_audio", out / "a_2.mp3" },
        { "make_gif", out / "a_2.gif" }, { "change_speed", out / "a_4.mp4" } };
    for (const ActionCall& c : one_of_each(video, out)) {
        SCOPED_TRACE(c.command);
        expect_path_answer(c.command, c.args, expected.at(c.command));
        EXPECT_GT(probe_first_stream(expected.at(c.command)).duration, 0.5);
    }
    for (const auto& [file, content] : users_files) {
        std::ifstream kept(file);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), content) << file;
    }
    EXPECT_FALSE(fs::exists(m_dir / "elsewhere")) << "nothing is written through the link";

    // A file that appears at the name while ffmpeg writes stays too.
    const model::Video sound = stored_long_sound();
    const fs::path late = out / "talk.wav";
    auto answer = std::async(std::launch::async,
        [&] { return m_app.call("extract_audio", action_args(sound, audio_params("wav", 128, "source", late))); });
    ASSERT_TRUE(eventually([&] { return unfinished_in(out).size() == 1; }));
    std::ofstream(late) << "appeared meanwhile";
    EXPECT_EQ(answer.get(), (Reply { Reply::Kind::Resolved, quoted(out / "talk_2.wav") }));
    std::ifstream kept(late);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "appeared meanwhile");
    EXPECT_NEAR(probe_first_stream(out / "talk_2.wav").duration, 1800, 1);
    EXPECT_EQ(unfinished_in(out), std::vector<std::string> {});
}

// ffmpeg names the file it writes, the hidden one; a failure names the file the person will look for.
TEST_F(SmartActions, AFailureNamesTheChosenOutputNotTheHiddenOne)
{
    const model::Video video = stored_clip("clip.mp4", { .seconds = 1 });
    std::ofstream(m_dir / "clip.xyz") << "the user's own file";
    // No format goes by that extension: ffmpeg refuses the output by its name.
    const Reply reply
        = m_app.call("extract_audio", action_args(video, audio_params("mp3", 128, "source", m_dir / "clip.xyz")));
    ASSERT_EQ(reply.kind, Reply::Kind::Rejected) << reply.body;
    const std::string message = member_text(json::parse(reply.body).value(), "message");
    EXPECT_NE(message.find((m_dir / "clip_2.xyz").string()), std::string::npos) << message;
    EXPECT_EQ(message.find(".reelmint-"), std::string::npos) << message;
    EXPECT_EQ(unfinished_in(m_dir.path()), std::vector<std::string> {});
}

// The program's end (the shutdown that closing the window, SIGTERM and SIGINT run) during all three actions: each
// ffmpeg is killed, each call answers that it was cancelled, and nothing they wrote is left.
TEST_F(SmartActions, TheProgramsEndStopsEveryActionAndRemovesWhatItWrote)
{
    const model::Video video = stored_clip("long.mp4", { .seconds = 20, .size = "640x360" });
    const model::Video sound = stored_long_sound();
    const fs::path out = m_dir / "out";
    std::vector<std::future<Reply>> answers;
    // Slow on purpose: a quarter speed encodes four times the frames, a 25 fps palette GIF reads the whole clip,
    // and half an hour of sound makes a long MP3.
    for (ActionCall& c : one_of_each(video, out, 25, 0.25, &sound))
        answers.push_back(std::async(std::launch::async, [this, c] { return m_app.call(c.command, c.args); }));
    ASSERT_TRUE(eventually([] { return test_support::own_children_naming("/.reelmint-").size() == 3; }));

    app::shutdown_app(m_app.shell());
    for (auto& answer : answers)
        EXPECT_EQ(answer.get(), failed(err::Cancelled {}));
    EXPECT_TRUE(test_support::own_children_naming("/.reelmint-").empty());
    EXPECT_EQ(unfinished_in(out), std::vector<std::string> {});
    for (const char* name : { "a.mp3", "a.gif", "a.mp4" })
        EXPECT_FALSE(fs::exists(out / name)) << name;
    EXPECT_EQ(markers(), std::vector<std::string> {});
}

// What a run that was killed while writing leaves (its process gone without a word: SIGKILL, a power cut) is
// removed by the next start, and only that: a marker never takes away a file it was not made for.
TEST(LeftOverOutputs, AKilledRunsUnfinishedFilesGoAndNothingElse)
{
    const TempFolder dir;
    const fs::path markers = dir / "markers";
    const fs::path out = dir / "out";
    fs::create_directories(out);
    // The run that is killed: a process of its own that starts two outputs, writes into them and ends at once.
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        commands::PartialOutputs writing(markers);
        for (const char* name : { "a.mp4", "b.gif" }) {
            auto output = writing.begin(out / name);
            if (!output)
                std::_Exit(1);
            std::ofstream((*output)->temp_path()) << "half";
            (void)output->release(); // never dropped: the process dies with the outputs unfinished
        }
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);

    // Markers the program never wrote whole, or that name someone else's file, take nothing away.
    std::ofstream(out / "holiday.mp4") << "the user's own video";
    std::ofstream(markers / (Uuid::random().to_string() + ".new")) << (out / "holiday.mp4").string();
    std::ofstream(markers / Uuid::random().to_string()) << (out / "holiday.mp4").string();
    std::ofstream(markers / "notes.txt") << (out / "holiday.mp4").string();

    const std::vector<fs::path> removed = commands::remove_left_over_outputs(markers);
    EXPECT_EQ(removed.size(), 2U);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(out))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string> { "holiday.mp4" });
    std::vector<std::string> markers_left;
    for (const auto& entry : fs::directory_iterator(markers))
        markers_left.push_back(entry.path().filename().string());
    EXPECT_EQ(markers_left, std::vector<std::string> { "notes.txt" });
}

// A disk that fills while an action writes: ffmpeg fails, and neither the output nor its unfinished file stays.
// It needs a small file system: the test "smart_actions_disk_full" runs it on a tmpfs of its own (a user and mount
// namespace), and names the folder in REELMINT_SMALL_DISK; elsewhere it is skipped.
TEST_F(SmartActions, AFullDiskLeavesNothing)
{
    const char* small_disk = std::getenv("REELMINT_SMALL_DISK");
    if (small_disk == nullptr)
        GTEST_SKIP() << "no small file system given (REELMINT_SMALL_DISK)";
    const model::Video video = stored_clip("in.mp4", { .seconds = 20, .size = "640x360" });
    const model::Video sound = stored_long_sound();
    const fs::path out = fs::path(small_disk) / "out";
    for (const ActionCall& c : one_of_each(video, out, 25, 0.5, &sound)) {
        SCOPED_TRACE(c.command);
        const Reply reply = m_app.call(c.command, c.args);
        ASSERT_EQ(reply.kind, Reply::Kind::Rejected) << reply.body;
        EXPECT_NE(reply.body.find("No space left on device"), std::string::npos) << reply.body;
        EXPECT_EQ(reply.body.find(".reelmint-"), std::string::npos) << reply.body;
        EXPECT_FALSE(fs::exists(c.output));
        EXPECT_EQ(unfinished_in(out), std::vector<std::string> {});
    }
    EXPECT_EQ(markers(), std::vector<std::string> {});
}

TEST_F(SmartActions, VideosWithoutMetadataOrSourceFail)
{
    const model::Video bare = store_video(m_app.pool());
    const fs::path out = m_dir / "o.gif";
    const Reply no_metadata = failed(err::InvalidConfig { "video has no metadata" });
    EXPECT_EQ(m_app.call("make_gif", action_args(bare, gif_params(100, 10, "standard", true, out))), no_metadata);
    EXPECT_EQ(m_app.call("extract_audio", action_args(bare, audio_params("mp3", 1, "mono", out))), no_metadata);
    EXPECT_EQ(m_app.call("change_speed", action_args(bare, speed_params(1, true, out))), no_metadata);
    EXPECT_EQ(
        m_app.call("gif_size_estimate", action_args(bare, gif_params(100, 10, "standard", true, out))), no_metadata);
    model::Video unknown;
    unknown.id = Uuid::random();
    EXPECT_EQ(m_app.call("gif_size_estimate", action_args(unknown, gif_params(100, 10, "standard", true, out))),
        failed(err::VideoNotFound { unknown.id.to_string() }));

    const model::Video gone = stored_clip("gone.mp4", { .seconds = 1 });
    fs::remove(gone.source_path);
    const Reply failed_run = m_app.call("make_gif", action_args(gone, gif_params(100, 10, "standard", true, out)));
    auto error = json::parse(failed_run.body);
    ASSERT_TRUE(error.has_value()) << failed_run.body;
    EXPECT_EQ(member_text(*error, "code"), "ffmpeg_failed");
    EXPECT_NE(member_text(*error, "message").find("No such file or directory"), std::string::npos) << failed_run.body;
    const Reply failed_estimate
        = m_app.call("gif_size_estimate", action_args(gone, gif_params(100, 10, "standard", true, out)));
    EXPECT_NE(failed_estimate.body.find("\"ffmpeg_failed\""), std::string::npos) << failed_estimate.body;
    for (const auto& entry : fs::directory_iterator(m_dir / "data" / "previews"))
        ADD_FAILURE() << "left behind: " << entry.path();
}

} // namespace
} // namespace reelmint::testing
