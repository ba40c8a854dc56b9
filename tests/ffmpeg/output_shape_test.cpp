// What comes out is what the preset promised: the picture's size and pixel shape for landscape, portrait and
// anamorphic sources, a stretch that stays stretched, a cut at a maximum duration, and copied streams only where
// their container can hold them. Real ffmpeg on generated clips; every output probed by ffprobe.

#include "core/json.hpp"
#include "ffmpeg/args.hpp"
#include "ffmpeg/probe.hpp"
#include "ffmpeg/process.hpp"
#include "model/stream_copy.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>

namespace reelmint::ffmpeg {
namespace {

using namespace model;
using testing::run_tool;
using testing::TempDir;
namespace fs = std::filesystem;

// A short H.264 + AAC clip stored at `size`, with `sar` as its sample aspect.
fs::path make_source(const fs::path& file, const std::string& size, double seconds = 0.4, const std::string& sar = "1")
{
    return testing::make_clip(file, { .seconds = seconds, .size = size, .filter = "setsar=" + sar });
}

struct Shape {
    std::string size; // "720x1280"
    std::string sar; // "1:1"
    double seconds = 0;
};

// Width x height and sample aspect of the first video stream, and the file's duration, as ffprobe reads them.
Shape shape_of(const fs::path& file)
{
    std::istringstream out(run_tool({ "ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
        "stream=width,height,sample_aspect_ratio:format=duration", "-of", "default=noprint_wrappers=1",
        file.string() }));
    Shape s;
    std::string width;
    for (std::string line; std::getline(out, line);) {
        const auto eq = line.find('=');
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "width")
            width = value;
        else if (key == "height")
            s.size = width + "x" + value;
        else if (key == "sample_aspect_ratio")
            s.sar = value;
        else if (key == "duration")
            s.seconds = std::stod(value);
    }
    return s;
}

EncodingPreset fast_preset()
{
    EncodingPreset p = testing::base_preset();
    p.video.speed_preset = SpeedPreset::Ultrafast;
    return p;
}

Result<Shape> convert(const Video& video, const EncodingPreset& preset, const fs::path& output)
{
    REELMINT_RETURN_IF_ERROR(testing::convert_single(video, preset, output));
    return shape_of(output);
}

// "720p" is the shorter side of any picture; every scaled output has square pixels and keeps the picture's
// shape, an anamorphic one included (HDV's 1440x1080 at 4:3 is a 1920x1080 picture).
TEST(OutputShape, APresetHeightSetsTheShorterSideWithSquarePixels)
{
    struct Case {
        const char* name;
        std::string size;
        std::string sar;
        std::uint32_t lines;
        std::string expected;
    };
    const Case cases[] = {
        { "portrait phone clip at 720p", "1080x1920", "1", 720, "720x1280" },
        { "portrait phone clip at 1080p", "1080x1920", "1", 1080, "1080x1920" },
        { "landscape at 720p", "1920x1080", "1", 720, "1280x720" },
        { "square", "480x480", "1", 240, "240x240" },
        { "anamorphic HDV at 720p", "1440x1080", "4/3", 720, "1280x720" },
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Video video = testing::probed_video(make_source(dir / (c.size + ".mp4"), c.size, 0.2, c.sar));
        EncodingPreset preset = fast_preset();
        preset.video.resolution = resolution::PresetHeight { c.lines };
        auto out = convert(video, preset, dir / "out.mp4");
        ASSERT_TRUE(out.has_value()) << out.error().message();
        EXPECT_EQ(out->size, c.expected);
        EXPECT_EQ(out->sar, "1:1");
    }
}

// Where the picture lies in a frame, as ffmpeg's crop detection finds it: the part that is not black.
struct Box {
    int width = 0;
    int height = 0;
};

Box picture_in(const fs::path& file)
{
    auto run = run_and_capture(
        { "ffmpeg", "-hide_banner", "-i", file.string(), "-vf", "cropdetect=limit=30:round=2", "-f", "null", "-" });
    EXPECT_TRUE(run.has_value());
    if (!run)
        return {};
    const std::size_t at = run->err.rfind("crop=");
    EXPECT_NE(at, std::string::npos) << run->err;
    Box box;
    if (at != std::string::npos)
        std::sscanf(run->err.c_str() + at, "crop=%d:%d", &box.width, &box.height);
    return box;
}

// A DVD picture is stored 720x576 and shown 16:9 (sample aspect 64:45). Fitted into a portrait frame it keeps
// 16:9: letterboxed, a 720x405 picture between bars; cropped, the frame's height holds the picture's full height
// and a band 200 stored columns wide in the middle comes out 632 wide. Taken as 5:4 (the stored size with square
// pixels) the picture would be 720x576 high and the cropped band 444 wide.
TEST(OutputShape, AnAnamorphicPictureIsFittedAsItIsShown)
{
    TempDir dir;
    // Black, with a grey band 200 stored columns wide down the middle: crop detection finds the band's width and
    // the picture's height.
    const fs::path source = testing::make_clip(dir / "dvd.mp4",
        { .seconds = 0.2,
            .size = "720x576",
            .filter = "drawbox=x=0:y=0:w=720:h=576:color=black:t=fill,drawbox=x=260:y=0:w=200:h=576:color=gray:t=fill,"
                      "setsar=64/45" });
    const Video video = testing::probed_video(source);
    EXPECT_EQ(video.metadata->sample_aspect, "64:45");
    struct Case {
        FitMode fit;
        int band_width;
        int band_height;
    };
    for (const Case c : { Case { FitMode::Letterbox, 200, 405 }, Case { FitMode::Crop, 632, 1280 } }) {
        SCOPED_TRACE(c.fit == FitMode::Crop ? "crop" : "letterbox");
        EncodingPreset preset = fast_preset();
        preset.video.resolution = resolution::Custom { 720, 1280 };
        preset.video.fit_mode = c.fit;
        const fs::path out = dir / "fitted.mp4";
        auto shape = convert(video, preset, out);
        ASSERT_TRUE(shape.has_value()) << shape.error().message();
        EXPECT_EQ(shape->size, "720x1280");
        EXPECT_EQ(shape->sar, "1:1");
        const Box band = picture_in(out);
        EXPECT_NEAR(band.width, c.band_width, 6);
        EXPECT_NEAR(band.height, c.band_height, 6);
    }
}

// A landscape picture squished into a portrait frame is stretched to fill it: square pixels at the frame's size,
// so players show the stretch instead of undoing it through the sample aspect.
TEST(OutputShape, SquishFillsThePortraitFrameWithSquarePixels)
{
    TempDir dir;
    const Video video = testing::probed_video(make_source(dir / "landscape.mp4", "1920x1080", 0.2));
    for (const std::optional<FitMode> fit : { std::optional(FitMode::Squish), std::optional<FitMode>() }) {
        EncodingPreset preset = fast_preset();
        preset.video.resolution = resolution::Custom { 1080, 1920 };
        preset.video.fit_mode = fit;
        auto out = convert(video, preset, dir / "squished.mp4");
        ASSERT_TRUE(out.has_value()) << out.error().message();
        EXPECT_EQ(out->size, "1080x1920");
        EXPECT_EQ(out->sar, "1:1");
    }
}

// A destination that takes at most 60 seconds gets at most 60 seconds (here 3 of a 5-second clip), from the start
// or from the trim's start; a shorter trim comes out whole.
TEST(OutputShape, AMaximumDurationCutsTheOutputThere)
{
    TempDir dir;
    Video video = testing::probed_video(make_source(dir / "long.mp4", "160x120", 5.0));
    EncodingPreset preset = fast_preset();
    preset.max_duration_seconds = 3.0;
    struct Case {
        const char* name;
        std::optional<TrimRange> trim;
        double seconds;
    };
    const Case cases[] = {
        { "no trim", std::nullopt, 3.0 },
        { "longer trim", TrimRange { 1.0, 4.8 }, 3.0 },
        { "shorter trim", TrimRange { 1.0, 2.5 }, 1.5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        video.trim = c.trim;
        auto out = convert(video, preset, dir / "cut.mp4");
        ASSERT_TRUE(out.has_value()) << out.error().message();
        EXPECT_NEAR(out->seconds, c.seconds, 0.1);
    }
}

// The streams of a file by kind, as ffprobe lists them: "video", "audio", "subtitle", "data", a cover as "cover".
std::vector<std::pair<std::string, std::string>> streams_of(const fs::path& file)
{
    const std::string out = run_tool({ "ffprobe", "-v", "error", "-show_entries",
        "stream=codec_type,codec_name:stream_disposition=attached_pic", "-of", "json", file.string() });
    std::vector<std::pair<std::string, std::string>> found;
    auto parsed = json::parse(out);
    EXPECT_TRUE(parsed.has_value()) << out;
    if (!parsed)
        return found;
    for (const json::Value& s : *parsed->find("streams")->as_array()) {
        const json::Value* name = s.find("codec_name");
        std::string type = *s.find("codec_type")->as_string();
        const json::Value* disposition = s.find("disposition");
        const json::Value* cover = disposition ? disposition->find("attached_pic") : nullptr;
        const auto* flag = cover ? std::get_if<std::uint64_t>(&cover->data()) : nullptr;
        if (flag && *flag == 1)
            type = "cover";
        found.emplace_back(type, name && name->as_string() ? *name->as_string() : "");
    }
    return found;
}

std::vector<std::string> codecs_of(const std::vector<std::pair<std::string, std::string>>& streams, std::string type)
{
    std::vector<std::string> codecs;
    for (const auto& [kind, codec] : streams) {
        if (kind == type)
            codecs.push_back(codec);
    }
    return codecs;
}

// A remux or Copy copies: every sound track, and every subtitle the container can hold (SubRip becomes MP4's
// own text format; styled ASS stays only in MKV). A cover picture or a timecode track goes nowhere it would stop
// the copy. An encode still takes one picture and one sound.
TEST(OutputShape, ACopyKeepsEveryTrackItsContainerCanHold)
{
    TempDir dir;
    const fs::path srt = dir / "en.srt";
    testing::write_file(srt, "1\n00:00:00,000 --> 00:00:00,900\nHello\n");
    const auto lavfi = [](std::string graph) { return std::vector<std::string> { "-f", "lavfi", "-i", graph }; };
    const auto make
        = [&](const std::string& name, std::vector<std::vector<std::string>> inputs, std::vector<std::string> options) {
              std::vector<std::string> argv { "ffmpeg", "-v", "error", "-y" };
              for (const auto& input : inputs)
                  argv.insert(argv.end(), input.begin(), input.end());
              argv.insert(argv.end(), options.begin(), options.end());
              argv.push_back((dir / name).string());
              run_tool(argv);
              return testing::probed_video(dir / name);
          };
    const std::vector<std::string> picture = { "testsrc2=size=160x120:rate=25:duration=1" };
    const std::vector<std::string> h264 = { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p" };
    const auto joined = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const fs::path cover = dir / "cover.png";
    run_tool({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1",
        cover.string() });

    const Video two_languages = make("two-languages.mp4",
        { lavfi(picture[0]), lavfi("sine=frequency=440:duration=1"), lavfi("sine=frequency=660:duration=1") },
        joined(h264, { "-map", "0", "-map", "1", "-map", "2", "-c:a", "aac", "-shortest" }));
    // With the font its styled subtitles are drawn with attached, as MKV files carry them.
    const fs::path font = dir / "font.ttf";
    testing::write_file(font, "not really a font, but carried as one");
    const Video subtitled = make("subtitled.mkv",
        { lavfi(picture[0]), lavfi("sine=duration=1"), { "-i", srt.string() }, { "-i", srt.string() } },
        joined(h264,
            { "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-c:a", "aac", "-c:s:0", "srt", "-c:s:1", "ass",
                "-attach", font.string(), "-metadata:s:t", "mimetype=application/x-truetype-font", "-shortest" }));
    const Video timecoded = make("timecode.mov", { lavfi(picture[0]), lavfi("sine=duration=1") },
        joined(h264, { "-c:a", "aac", "-timecode", "01:00:00:00", "-shortest" }));
    const Video with_cover
        = make("cover.mp4", { lavfi(picture[0]), lavfi("sine=duration=1"), { "-i", cover.string() } },
            joined(h264,
                { "-map", "0", "-map", "1", "-map", "2", "-c:a", "aac", "-c:v:1", "png", "-disposition:v:1",
                    "attached_pic", "-shortest" }));
    const Video vp9 = make("vp9.mkv", { lavfi(picture[0]), lavfi("sine=duration=1"), { "-i", srt.string() } },
        { "-map", "0", "-map", "1", "-map", "2", "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8",
            "-c:a", "libopus", "-c:s", "srt", "-shortest" });
    ASSERT_EQ(two_languages.metadata->audio_codecs, (std::vector<std::string> { "aac", "aac" }));
    ASSERT_EQ(subtitled.metadata->subtitle_codecs, (std::vector<std::string> { "subrip", "ass" }));
    ASSERT_EQ(codecs_of(streams_of(timecoded.source_path), "data"), std::vector<std::string> { "" });
    ASSERT_EQ(codecs_of(streams_of(with_cover.source_path), "cover"), std::vector<std::string> { "png" });

    struct Case {
        const char* name;
        const Video* source;
        Container container;
        bool copy;
        std::size_t audio_tracks;
        std::vector<std::string> subtitles;
        std::size_t attachments = 0;
    };
    const Case cases[] = {
        { "two languages remuxed to MP4", &two_languages, Container::Mp4, true, 2, {} },
        { "two languages copied to MKV", &two_languages, Container::Mkv, true, 2, {} },
        { "two languages encoded", &two_languages, Container::Mp4, false, 1, {} },
        { "subtitles copied MKV to MKV", &subtitled, Container::Mkv, true, 1, { "subrip", "ass" }, 1 },
        { "subtitles remuxed to MP4", &subtitled, Container::Mp4, true, 1, { "mov_text" } },
        { "subtitles remuxed to MOV", &subtitled, Container::Mov, true, 1, { "mov_text" } },
        { "SubRip remuxed to WebM's own text subtitles", &vp9, Container::Webm, true, 1, { "webvtt" } },
        { "a timecode track remuxed to MP4", &timecoded, Container::Mp4, true, 1, {} },
        { "a timecode track copied to MKV", &timecoded, Container::Mkv, true, 1, {} },
        { "a cover remuxed to MP4", &with_cover, Container::Mp4, true, 1, {} },
        { "a cover copied to MKV", &with_cover, Container::Mkv, true, 1, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncodingPreset preset = fast_preset();
        if (c.copy) {
            preset.video.codec = VideoCodec::Copy;
            preset.audio.codec = AudioCodec::Copy;
        }
        preset.container = c.container;
        const fs::path out = dir / ("out." + std::string(to_string(c.container)));
        auto converted = testing::convert_single(*c.source, preset, out);
        ASSERT_TRUE(converted.has_value()) << converted.error().message();
        const auto streams = streams_of(out);
        EXPECT_EQ(codecs_of(streams, "video").size(), 1U);
        EXPECT_EQ(codecs_of(streams, "audio").size(), c.audio_tracks);
        EXPECT_EQ(codecs_of(streams, "subtitle"), c.subtitles);
        EXPECT_EQ(codecs_of(streams, "attachment").size(), c.attachments);
    }
}

// The copy table against ffmpeg's own muxers: every stream it lets through is written, and the two refusals users
// met (PCM audio in MP4, H.264 in WebM) are ones ffmpeg makes too. A codec the table leaves out may still be
// accepted by a muxer (Vorbis in MP4 has no standard mapping); the table errs only that way.
TEST(OutputShape, EveryCopyTheTableAllowsIsWritten)
{
    TempDir dir;
    struct Stream {
        StreamKind kind;
        std::vector<std::string> encode; // encoder arguments
    };
    const Stream streams[] = {
        { StreamKind::Video, { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p" } },
        { StreamKind::Video, { "-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=none" } },
        { StreamKind::Video, { "-c:v", "libvpx", "-deadline", "realtime" } },
        { StreamKind::Video, { "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8" } },
        { StreamKind::Video, { "-c:v", "libsvtav1", "-preset", "12" } },
        { StreamKind::Video, { "-c:v", "mpeg4" } },
        { StreamKind::Video, { "-c:v", "mpeg2video" } },
        { StreamKind::Video, { "-c:v", "mjpeg", "-pix_fmt", "yuvj420p" } },
        { StreamKind::Video, { "-c:v", "prores_ks" } },
        { StreamKind::Video, { "-c:v", "libtheora" } },
        { StreamKind::Audio, { "-c:a", "aac" } },
        { StreamKind::Audio, { "-c:a", "libmp3lame" } },
        { StreamKind::Audio, { "-c:a", "mp2" } },
        { StreamKind::Audio, { "-c:a", "ac3" } },
        { StreamKind::Audio, { "-c:a", "eac3" } },
        { StreamKind::Audio, { "-c:a", "alac" } },
        { StreamKind::Audio, { "-c:a", "libopus" } },
        { StreamKind::Audio, { "-c:a", "libvorbis" } },
        { StreamKind::Audio, { "-c:a", "flac" } },
        { StreamKind::Audio, { "-c:a", "pcm_s16le" } },
        { StreamKind::Audio, { "-c:a", "pcm_s24le" } },
        { StreamKind::Audio, { "-c:a", "pcm_s16be" } },
        { StreamKind::Audio, { "-c:a", "pcm_f32le" } },
        { StreamKind::Audio, { "-c:a", "pcm_mulaw", "-ar", "8000" } },
    };
    const std::pair<Container, std::string> containers[] = { { Container::Mp4, "mp4" }, { Container::Mkv, "mkv" },
        { Container::Mov, "mov" }, { Container::Webm, "webm" } };
    int index = 0;
    for (const Stream& s : streams) {
        const fs::path source = dir / ("s" + std::to_string(index++) + ".mkv");
        std::vector<std::string> argv { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
            s.kind == StreamKind::Video ? "testsrc2=size=160x120:rate=25:duration=0.2" : "sine=duration=0.2" };
        argv.insert(argv.end(), s.encode.begin(), s.encode.end());
        argv.push_back(source.string());
        run_tool(argv);
        auto metadata = run_tool(
            { "ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", source.string() });
        const std::string codec = metadata.substr(0, metadata.find_first_of(",\n"));
        for (const auto& [container, extension] : containers) {
            if (!copy_fits(s.kind, codec, container))
                continue;
            SCOPED_TRACE(codec + " into " + extension);
            auto copied = run_and_capture({ "ffmpeg", "-v", "error", "-y", "-i", source.string(), "-c", "copy",
                (dir / ("copy." + extension)).string() });
            ASSERT_TRUE(copied.has_value());
            EXPECT_TRUE(copied->status.success()) << copied->err;
        }
    }

    for (const auto& [source_args, extension] :
        { std::pair {
              std::vector<std::string> { "-f", "lavfi", "-i", "sine=duration=0.2", "-c:a", "pcm_s16le" }, "mp4" },
            std::pair { std::vector<std::string> { "-f", "lavfi", "-i", "testsrc2=duration=0.2", "-c:v", "libx264" },
                "webm" } }) {
        std::vector<std::string> argv { "ffmpeg", "-v", "error", "-y" };
        argv.insert(argv.end(), source_args.begin(), source_args.end());
        argv.push_back((dir / "refused.mkv").string());
        run_tool(argv);
        auto copied = run_and_capture({ "ffmpeg", "-v", "error", "-y", "-i", (dir / "refused.mkv").string(), "-c",
            "copy", (dir / ("r." + std::string(extension))).string() });
        ASSERT_TRUE(copied.has_value());
        EXPECT_FALSE(copied->status.success()) << extension;
    }
}

} // namespace
} // namespace reelmint::ffmpeg
