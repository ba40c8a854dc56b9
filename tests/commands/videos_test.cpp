// The video commands with the real ffprobe and ffmpeg: adding clips and things that are not clips, the
// background thumbnail, trims, metadata, removal.

#include "commands/db_helpers.hpp"
#include "commands/media_fixture.hpp"
#include "commands/videos.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <random>

namespace reelmint::testing {
namespace {

using shell::Reply;
namespace fs = std::filesystem;

// The reply a command gives when it succeeds with no value. Comparing whole replies against it
// checks both the kind and the body text "null".
const Reply kNull { Reply::Kind::Resolved, "null" };

// Adds argument builders to MediaApp, and a lookup of one video by id over the full list_videos
// answer.
class VideoCommands : public MediaApp {
protected:
    static std::string path_args(const fs::path& path) { return ArgsBuilder().text("path", path.string()).take(); }
    static std::string id_args(const std::string& id) { return ArgsBuilder().text("id", id).take(); }
    // The trim is passed raw, so callers give JSON text: an object with startSeconds and
    // endSeconds, or "null".
    static std::string trim_args(const std::string& id, std::string_view trim)
    {
        return ArgsBuilder().text("id", id).raw("trim", trim).take();
    }

    // Scans every listed video for a matching id. On no match it records a non-fatal failure and
    // returns a default Value, so the rest of the test still runs.
    json::Value listed(const std::string& id)
    {
        const json::Value list = m_app.ok("list_videos");
        for (const json::Value& v : *list.as_array()) {
            if (member_text(v, "id") == id)
                return v;
        }
        ADD_FAILURE() << "video " << id << " not listed";
        return {};
    }
};

TEST_F(VideoCommands, AddingAClipStoresItsMetadataAndMakesAThumbnailInTheBackground)
{
    // The space in the file name checks that filename comes back exactly as given, not escaped or
    // split.
    const fs::path source = clip("my clip.mp4", { .seconds = 2, .size = "320x240" });
    const json::Value first = m_app.ok("add_video", path_args(source));
    const json::Value second = m_app.ok("add_video", path_args(source));

    EXPECT_EQ(member_text(first, "sourcePath"), source.string());
    EXPECT_EQ(member_text(first, "filename"), "my clip.mp4");
    // The answer comes before the thumbnail exists, since the thumbnail is only made afterwards on
    // the media workers.
    EXPECT_TRUE(first.find("thumbnailPath")->is_null());
    EXPECT_TRUE(first.find("trim")->is_null());
    EXPECT_EQ(*first.find("skipPreview")->as_bool(), false);
    const json::Value& metadata = *first.find("metadata");
    EXPECT_EQ(member_number(metadata, "width"), 320);
    EXPECT_EQ(member_number(metadata, "height"), 240);
    EXPECT_NEAR(member_number(metadata, "durationSeconds"), 2.0, 0.1);
    EXPECT_EQ(member_text(metadata, "videoCodec"), "h264");
    EXPECT_EQ(*metadata.find("hasAudio")->as_bool(), true);

    const std::string id = member_text(first, "id");
    // Adding the same path twice is not folded into one video: two ids and two rows.
    EXPECT_NE(id, member_text(second, "id"));
    EXPECT_EQ(count_rows(db_file(), "videos"), 2);

    m_app.wait_idle(); // the thumbnail tasks run on the media workers
    // Events are read only after wait_idle, so every thumbnail notice has been sent by now.
    const auto events = m_app.shell().events();
    for (const json::Value* added : { &first, &second }) {
        const std::string video_id = member_text(*added, "id");
        const std::string thumbnail = member_text(listed(video_id), "thumbnailPath");
        // The thumbnail lives under data/thumbnails in the app directory, named thumb-<id>.jpg.
        EXPECT_EQ(thumbnail, (m_dir / "data" / "thumbnails" / ("thumb-" + video_id + ".jpg")).string());
        // The page hears of each thumbnail once, with the path just recorded.
        const shell::HeadlessShell::Event told { "video-thumbnail",
            R"({"videoId":")" + video_id + R"(","thumbnailPath":")" + thumbnail + R"("})" };
        // Counting exactly one catches both a missing notice and a repeated one.
        EXPECT_EQ(std::ranges::count(events, told), 1) << told.payload;
        // Probing the image shows it is a JPEG frame (mjpeg) at the clip's own 320x240 size.
        auto image = ffmpeg::probe_video(thumbnail);
        ASSERT_TRUE(image.has_value()) << image.error().message();
        EXPECT_EQ(image->video_codec, "mjpeg");
        EXPECT_EQ(image->width, 320U);
        EXPECT_EQ(image->height, 240U);
    }
    // The listing is oldest first.
    const json::Value list = m_app.ok("list_videos");
    ASSERT_EQ(list.as_array()->size(), 2U);
    // The first listed entry is the first video added, which shows the oldest-first order.
    EXPECT_EQ(member_text(list.as_array()->front(), "id"), id);
}

// Several paths in one call: the probes run side by side, yet the videos are stored and answered in the order
// given, and a path that cannot be added is answered with the error add_video gives it without stopping the rest.
TEST_F(VideoCommands, PathsAddedTogetherKeepTheirOrderAndEachItsOwnFailure)
{
    // The slow clip first: probed alongside the quick ones, it still goes first.
    const fs::path slow = clip("slow.mkv", { .seconds = 6, .size = "640x480" });
    const fs::path quick = clip("quick.mp4", { .seconds = 2, .size = "160x120" });
    const fs::path missing = m_dir / "missing.mp4";
    ffmpeg::testing::write_file(m_dir / "notes.txt", "just text\n");
    std::vector<fs::path> paths { slow, missing, quick };
    // Twelve copies of the quick clip, each at its own path, put many probes in flight at once.
    // Finishing order is then unlikely to match the given order.
    for (int i = 0; i < 12; ++i) {
        paths.push_back(m_dir / fmt::format("copy {:02}.mp4", i));
        fs::copy_file(quick, paths.back());
    }
    paths.push_back(m_dir / "notes.txt");
    paths.push_back(slow); // the same file twice is two videos, as with add_video

    // The array text is built by hand. append_quoted escapes each path as a JSON string, and a
    // comma goes before every element once the list holds more than its opening bracket.
    std::string list = "[";
    for (const fs::path& path : paths) {
        if (list.size() > 1)
            list += ',';
        json::append_quoted(list, path.string());
    }
    const json::Value answer = m_app.ok("add_videos", ArgsBuilder().raw("paths", list + "]").take());
    const json::Array& answered = *answer.as_array();
    // There is one answer per path, failures and the repeated path included.
    ASSERT_EQ(answered.size(), paths.size());
    std::vector<std::string> stored;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(member_text(answered[i], "path"), paths[i].string());
        const json::Value* video = answered[i].find("video");
        const json::Value* error = answered[i].find("error");
        // The missing file and the text file are the two expected failures. Each batch error must
        // match, byte for byte, the body that add_video alone returns for that path.
        if (paths[i] == missing || paths[i] == m_dir / "notes.txt") {
            ASSERT_NE(error, nullptr) << paths[i];
            EXPECT_EQ(video, nullptr);
            const Reply alone = m_app.call("add_video", path_args(paths[i]));
            json::Writer written;
            written.value(*error);
            EXPECT_EQ(alone.body, written.take()) << "the error add_video gives";
            continue;
        }
        ASSERT_NE(video, nullptr) << paths[i];
        EXPECT_EQ(member_text(*video, "sourcePath"), paths[i].string());
        stored.push_back(member_text(*video, "id"));
    }

    // 17 paths in all (3 + 12 copies + notes + slow again), less the 2 failures, gives 15 stored
    // videos.
    EXPECT_EQ(stored.size(), paths.size() - 2);
    std::vector<std::string> listed_ids;
    const json::Value list_answer = m_app.ok("list_videos");
    for (const json::Value& v : *list_answer.as_array())
        listed_ids.push_back(member_text(v, "id"));
    // The listing follows the order given, not the order in which the probes finished.
    EXPECT_EQ(listed_ids, stored) << "listed in the order given";
    m_app.wait_idle();
    // Every clip here lasts at least 2 seconds, so each one gets a thumbnail once the workers are
    // idle.
    for (const std::string& id : stored)
        EXPECT_FALSE(listed(id).find("thumbnailPath")->is_null()) << id;

    // A non-string element fails the whole argument as RejectedText, rather than giving a per-path
    // error.
    EXPECT_EQ(
        m_app.call("add_videos", ArgsBuilder().raw("paths", "[\"a\", 3]").take()).kind, Reply::Kind::RejectedText);
    // An empty list is accepted and answered with an empty array.
    EXPECT_TRUE(m_app.ok("add_videos", ArgsBuilder().raw("paths", "[]").take()).as_array()->empty());
}

// Thumbnails end on the media workers, which belong to the process and outlive a shell: those still waiting or
// running when the program ends tell no page (the sanitizer build sees any reach into the shell that is gone).
TEST_F(VideoCommands, ThumbnailsEndingAfterTheProgramTellNoShell)
{
    const fs::path source = clip("late.mp4");
    {
        // A second app with its own data directory. It is destroyed at the closing brace while its
        // thumbnail tasks may still be pending.
        StartedApp app(m_dir / "other-data");
        ASSERT_TRUE(app.started().has_value()) << app.started().error();
        // Added all at once, the probes go first and the thumbnails wait behind them: most are still to be made
        // when the program ends.
        std::vector<std::future<Reply>> answers;
        // Forty adds are invoked through the shell without waiting, so they all queue together.
        for (int i = 0; i < 40; ++i)
            answers.push_back(app.shell().invoke("add_video", *json::parse(path_args(source))));
        // Every add has resolved before the app ends; only the thumbnails remain.
        for (auto& answer : answers)
            ASSERT_EQ(answer.get().kind, Reply::Kind::Resolved);
    }
    // The process-wide workers finish the leftover tasks after the shell is gone. The test passes
    // if none of them reaches into it.
    commands::media_workers().wait_idle();
}

TEST_F(VideoCommands, ThingsThatAreNotVideosAreRefusedAndAddNothing)
{
    // A directory with a video extension must still be refused; the name alone admits nothing.
    const fs::path folder = m_dir / "folder.mp4";
    fs::create_directory(folder);
    ffmpeg::testing::write_file(m_dir / "empty.mp4", "");
    // 64 KiB of pseudo-random bytes from the fixed seed 7, so the noise is the same on every run.
    std::string noise(64 * 1024, '\0');
    std::mt19937 rng(7);
    for (char& c : noise)
        c = static_cast<char>(rng());
    ffmpeg::testing::write_file(m_dir / "noise.mp4", noise);
    ffmpeg::testing::write_file(m_dir / "notes.txt", "just text\n");

    // A socket exists but cannot be opened as a file, whoever runs the tests.
    const fs::path socket_path = m_dir / "socket.mp4";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // snprintf bounds the copy to sun_path's size. Binding creates the socket file at that path.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const fs::path missing = m_dir / "missing.mp4";
    // A missing file gives FileNotFound, not probe_failed, and the message names the path.
    const Reply not_found = m_app.call("add_video", path_args(missing));
    EXPECT_EQ(not_found, failed(err::FileNotFound { missing.string() }));
    EXPECT_NE(not_found.body.find("file not found: " + missing.string()), std::string::npos);

    for (const fs::path& path :
        { folder, m_dir / "empty.mp4", m_dir / "noise.mp4", socket_path, m_dir / "notes.txt" }) {
        const Reply reply = m_app.call("add_video", path_args(path));
        EXPECT_EQ(reply.kind, Reply::Kind::Rejected) << path;
        auto error = json::parse(reply.body);
        ASSERT_TRUE(error.has_value());
        // Each of the five non-videos gives probe_failed, whatever made it unreadable.
        EXPECT_EQ(member_text(*error, "code"), "probe_failed") << path << ": " << reply.body;
        // The message must be longer than the "ffprobe failed: " prefix, so some reason text
        // follows it.
        EXPECT_GT(member_text(*error, "message").size(), std::string("ffprobe failed: ").size()) << reply.body;
    }
    ::close(sock);

    // Skipped for root, which can read a file even with no permissions.
    if (::geteuid() != 0) {
        const fs::path locked = clip("locked.mp4");
        fs::permissions(locked, fs::perms::none);
        const Reply reply = m_app.call("add_video", path_args(locked));
        // The reply carries the system's "Permission denied" text.
        EXPECT_NE(reply.body.find("Permission denied"), std::string::npos) << reply.body;
    }
    // Waiting first lets any background work end before checking that nothing was stored or
    // written.
    m_app.wait_idle();
    EXPECT_EQ(count_rows(db_file(), "videos"), 0);
    // The thumbnails directory is allowed to exist, but only if it is empty.
    EXPECT_FALSE(fs::exists(m_dir / "data" / "thumbnails") && !fs::is_empty(m_dir / "data" / "thumbnails"));
}

TEST_F(VideoCommands, ANamedPipeNeverReachesTheProbeOnAnyRoute)
{
    // ffprobe opening a pipe that nobody writes to waits for ever. Should a call still do that, the pipe is
    // opened for writing and closed once the test has given up on it, so that the test ends either way.
    const fs::path pipe = m_dir / "pipe.mp4";
    // The FIFO is created with owner-only read and write.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Each command is invoked through the shell's future, so the test can give up after 60 seconds
    // instead of blocking.
    const auto answer = [&](std::string_view command, std::string_view args) {
        auto parsed = json::parse(args);
        EXPECT_TRUE(parsed.has_value());
        auto reply = m_app.shell().invoke(std::string(command), parsed.value_or(json::Value()));
        if (reply.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << command << " still waits on the pipe";
            // With O_NONBLOCK the open fails at once when no reader holds the pipe, hence the
            // descriptor check. When it succeeds, closing it ends a reader's wait.
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
        return reply.get();
    };
    // A refusal counts only if it is Rejected with code probe_failed and a message ending in "is
    // not a regular file".
    const auto refused = [](const Reply& reply) {
        auto error = json::parse(reply.body);
        return reply.kind == Reply::Kind::Rejected && error && member_text(*error, "code") == "probe_failed"
            && member_text(*error, "message").ends_with("is not a regular file");
    };

    const Reply added = answer("add_video", path_args(pipe));
    EXPECT_TRUE(refused(added)) << added.body;
    EXPECT_EQ(count_rows(db_file(), "videos"), 0);

    // A stored video whose file was replaced by a pipe keeps its metadata.
    const fs::path source = clip("source.mp4");
    // A real clip is stored first, then its path is replaced by a FIFO.
    const std::string id = member_text(m_app.ok("add_video", path_args(source)), "id");
    m_app.wait_idle();
    fs::remove(source);
    ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
    const Reply refreshed = answer("refresh_video_metadata", id_args(id));
    // The body ends with the reason, then the closing quote and brace of the error object.
    EXPECT_TRUE(refreshed.body.ends_with("is not a regular file\"}")) << refreshed.body;
    // The width stored from the original clip, 160, survives the refused refresh.
    EXPECT_EQ(member_number(*listed(id).find("metadata"), "width"), 160);
    fs::remove(source);
}

TEST_F(VideoCommands, NoThumbnailIsRecordedWhenNoImageWasWritten)
{
    // The thumbnail is taken at second 1: a shorter clip gives ffmpeg nothing to write, and it still succeeds.
    const fs::path source = clip("short.mp4", { .seconds = 0.5 });
    // Adding still succeeds, and the background thumbnail step ends without recording anything.
    const std::string id = member_text(m_app.ok("add_video", path_args(source)), "id");
    m_app.wait_idle();
    EXPECT_TRUE(listed(id).find("thumbnailPath")->is_null());
    EXPECT_FALSE(fs::exists(m_dir / "data" / "thumbnails" / ("thumb-" + id + ".jpg")));
    // No thumbnail notice is sent for a thumbnail that was never written.
    EXPECT_TRUE(
        std::ranges::none_of(m_app.shell().events(), [](const auto& e) { return e.name == "video-thumbnail"; }));
}

// A song with album art has a "video" stream that is one picture: it is refused with the reason, not accepted to
// fail every conversion later.
TEST_F(VideoCommands, AnAudioFileWhoseOnlyPictureIsItsCoverIsRefused)
{
    const fs::path cover = m_dir / "cover.jpg";
    // A single 200x200 blue frame from lavfi serves as the album cover.
    ffmpeg::testing::run_tool({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=200x200",
        "-frames:v", "1", cover.string() });
    // The spaces, dash and colon in the name check that such a path is passed through untouched.
    const fs::path song = m_dir / "song - live: take 2.mp3";
    // Audio is mapped from the sine source and video from the cover, copied and marked
    // attached_pic. The file's only video stream is therefore the cover picture.
    ffmpeg::testing::run_tool({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
        "-i", cover.string(), "-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-c:v", "copy", "-disposition:v:0",
        "attached_pic", "-id3v2_version", "3", song.string() });
    // The reply must be ProbeFailed with this exact reason.
    EXPECT_EQ(m_app.call("add_video", path_args(song)),
        failed(err::ProbeFailed { "no video stream: only a cover picture (an audio file with album art?)" }));
    m_app.wait_idle();
    EXPECT_EQ(count_rows(db_file(), "videos"), 0);
}

TEST_F(VideoCommands, TrimsAreCheckedAgainstTheStoredDuration)
{
    const model::Video video = stored_clip("in.mp4", { .seconds = 3 });
    const std::string id = video.id.to_string();
    // A trim inside the 3-second duration is stored, and the command answers null.
    EXPECT_EQ(m_app.call("set_video_trim", trim_args(id, R"({"startSeconds":0.5,"endSeconds":2.5})")), kNull);
    EXPECT_EQ(member_number(*listed(id).find("trim"), "endSeconds"), 2.5);

    // One refused trim: its JSON text and the start of the expected reason.
    struct Refused {
        const char* trim;
        const char* reason_start;
    };
    // End 9 exceeds the roughly 3-second duration; the reason is matched only up to "(" because
    // the probed duration is not exactly 3. The next cases have end not after start, and a
    // negative start.
    for (const Refused r : { Refused { R"({"startSeconds":1,"endSeconds":9})", "trim end (9) exceeds duration (" },
             Refused { R"({"startSeconds":2,"endSeconds":1})", "trim end (1) must be greater than start (2)" },
             Refused { R"({"startSeconds":-1,"endSeconds":1})", "trim start must be >= 0, got -1" } }) {
        const Reply reply = m_app.call("set_video_trim", trim_args(id, r.trim));
        auto error = json::parse(reply.body);
        ASSERT_TRUE(error.has_value()) << reply.body;
        // Trim refusals use code invalid_config, and their message carries the "invalid encoding
        // config: " prefix.
        EXPECT_EQ(member_text(*error, "code"), "invalid_config") << r.trim;
        EXPECT_TRUE(
            member_text(*error, "message").starts_with(std::string("invalid encoding config: ") + r.reason_start))
            << reply.body;
    }
    // A failed set leaves the earlier trim in place.
    EXPECT_EQ(member_number(*listed(id).find("trim"), "endSeconds"), 2.5); // unchanged by the refusals

    // Clearing: null or no trim at all.
    EXPECT_EQ(m_app.call("set_video_trim", ArgsBuilder().text("id", id).take()), kNull);
    EXPECT_TRUE(listed(id).find("trim")->is_null());

    // A video never probed takes any trim; an unknown one is reported.
    const model::Video bare = store_video(m_app.pool());
    EXPECT_EQ(
        m_app.call("set_video_trim", trim_args(bare.id.to_string(), R"({"startSeconds":1,"endSeconds":500})")), kNull);
    const std::string unknown = Uuid::random().to_string();
    // Setting a trim on an unknown id is VideoNotFound.
    EXPECT_EQ(m_app.call("set_video_trim", trim_args(unknown, R"({"startSeconds":1,"endSeconds":2})")),
        failed(err::VideoNotFound { unknown }));
    // Clearing a trim on an unknown id answers null rather than an error.
    EXPECT_EQ(m_app.call("set_video_trim", trim_args(unknown, "null")), kNull);
}

TEST_F(VideoCommands, StoredMetadataStaysUntilRefreshed)
{
    const fs::path source = clip("in.mp4", { .seconds = 2, .size = "160x120" });
    const std::string id = member_text(m_app.ok("add_video", path_args(source)), "id");
    m_app.wait_idle();
    // The same path now holds a 3-second 320x240 clip.
    clip("in.mp4", { .seconds = 3, .size = "320x240" }); // replaced on disk

    // get_video_metadata answers from the stored row, so it still shows the old 160 width.
    EXPECT_EQ(member_number(m_app.ok("get_video_metadata", id_args(id)), "width"), 160);
    // refresh_video_metadata probes the file again, answers with the new values and stores them,
    // as the next line shows.
    EXPECT_EQ(member_number(m_app.ok("refresh_video_metadata", id_args(id)), "width"), 320);
    EXPECT_EQ(member_number(m_app.ok("get_video_metadata", id_args(id)), "width"), 320);

    fs::remove(source);
    const Reply gone = m_app.call("refresh_video_metadata", id_args(id));
    // Refreshing a removed file gives FileNotFound, and the stored metadata is kept.
    EXPECT_EQ(gone, failed(err::FileNotFound { source.string() }));
    EXPECT_EQ(member_number(m_app.ok("get_video_metadata", id_args(id)), "width"), 320);

    const model::Video bare = store_video(m_app.pool());
    // A video never probed has no metadata to return, and this is reported as ProbeFailed.
    EXPECT_EQ(m_app.call("get_video_metadata", id_args(bare.id.to_string())),
        failed(err::ProbeFailed { "video has no metadata; probe it first" }));
    const std::string unknown = Uuid::random().to_string();
    EXPECT_EQ(m_app.call("get_video_metadata", id_args(unknown)), failed(err::VideoNotFound { unknown }));
    EXPECT_EQ(m_app.call("refresh_video_metadata", id_args(unknown)), failed(err::VideoNotFound { unknown }));
}

TEST_F(VideoCommands, SkipPreviewAndRemoval)
{
    const model::Video video = store_video(m_app.pool());
    const std::string id = video.id.to_string();
    // A completed job is stored for the video, so removal is shown to take its jobs too.
    store_job(m_app.pool(), video.id, model::JobStatus::Completed, (m_dir / "out.mp4").string());
    EXPECT_EQ(
        m_app.call("set_video_skip_preview", ArgsBuilder().text("id", id).raw("skipPreview", "true").take()), kNull);
    EXPECT_EQ(*listed(id).find("skipPreview")->as_bool(), true);

    EXPECT_EQ(m_app.call("remove_video", id_args(id)), kNull);
    // The video and its job are both gone from their listings.
    EXPECT_EQ(m_app.ok("list_videos"), json::Value(json::Array {}));
    EXPECT_EQ(m_app.ok("list_jobs"), json::Value(json::Array {}));

    const std::string unknown = Uuid::random().to_string();
    // Removing an unknown id answers null, as does setting skip preview on one.
    EXPECT_EQ(m_app.call("remove_video", id_args(unknown)), kNull);
    EXPECT_EQ(
        m_app.call("set_video_skip_preview", ArgsBuilder().text("id", unknown).raw("skipPreview", "false").take()),
        kNull);
}

} // namespace
} // namespace reelmint::testing
