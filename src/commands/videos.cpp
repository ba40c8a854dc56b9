#include "commands/videos.hpp"

#include "commands/jobs.hpp"
#include "commands/media_workers.hpp"
#include "core/child_process.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/private_files.hpp"
#include "core/utf8.hpp"
#include "db/repository.hpp"
#include "ffmpeg/locator.hpp"
#include "ffmpeg/path_arg.hpp"
#include "ffmpeg/probe.hpp"
#include "ffmpeg/process.hpp"
#include "model/validation.hpp"

#include <sys/stat.h>

#include <future>
#include <mutex>
#include <system_error>

namespace reelmint::commands {

namespace fs = std::filesystem;

namespace {

// ffmpeg can end with success without writing an image (a seek past the end of a very short clip): only a
// non-empty file counts as a thumbnail.
bool image_written(const fs::path& file)
{
    struct stat st { };
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

} // namespace

Result<model::Video> existing_video(const db::Pool& pool, const Uuid& id)
{
    auto found = db::fetch_video(pool, id);
    REELMINT_RETURN_IF_ERROR(found);
    if (!*found)
        return Unexpected(err::VideoNotFound { id.to_string() });
    return std::move(**found);
}

Result<model::Video> probed_video(const db::Pool& pool, const Uuid& id, const AppError& unprobed)
{
    auto video = existing_video(pool, id);
    if (video && !video->metadata)
        return Unexpected(unprobed);
    return video;
}

Result<model::Video> unchanged_video(const db::Pool& pool, const Uuid& id, const AppError& unprobed)
{
    auto video = probed_video(pool, id, unprobed);
    if (video)
        REELMINT_RETURN_IF_ERROR(check_source_unchanged(video->source_path, video->source_identity));
    return video;
}

fs::path thumbnail_path_for(const fs::path& thumbnails_dir, const Uuid& id)
{
    return thumbnails_dir / ("thumb-" + id.to_string() + ".jpg");
}

std::string display_filename(std::string_view path)
{
    // Components as a path reader sees them: empty ones (repeated or trailing "/") and "." do not count.
    std::string_view last;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (!part.empty() && part != ".")
            last = part;
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    if (last.empty() || last == "..")
        return utf8_lossy(path);
    return utf8_lossy(last);
}

std::string write_thumbnail_event(const Uuid& video_id, const std::string& thumbnail_path)
{
    json::Writer w;
    w.begin_object();
    w.key("videoId").string(video_id.to_string());
    w.key("thumbnailPath").string(thumbnail_path);
    w.end_object();
    return w.take();
}

namespace {

// What a probe learns of a file: which file it is and what it holds.
struct Probed {
    SourceIdentity identity;
    model::VideoMetadata metadata;
};

// What adding a file (or reading it again) learns before anything is stored: whether it is there, which file it
// is, and what the probe finds.
Result<Probed> probe_source(const std::string& path)
{
    auto identity = source_identity(path);
    if (!identity)
        return Unexpected(err::FileNotFound { path });
    REELMINT_TRY(metadata, ffmpeg::probe_video(path));
    return Probed { std::move(*identity), std::move(metadata) };
}

// Stores the probed file as a new video and queues its thumbnail.
Result<model::Video> store_added(const AppState& state, std::string path, Probed probed)
{
    model::Video video;
    video.id = Uuid::random();
    video.filename = display_filename(path);
    video.source_path = std::move(path);
    video.added_at = Timestamp::now();
    video.metadata = std::move(probed.metadata);
    video.source_identity = std::move(probed.identity);
    REELMINT_RETURN_IF_ERROR(db::insert_video(state.pool, video));
    state.video_paths.added({ video.source_path, video.source_identity });

    // The thumbnail waits its turn on the media workers, behind the probes someone is waiting for. The page shows the
    // picture as soon as it is there; a lost event (or one after the program's end began) only leaves the placeholder
    // until the next list.
    media_workers().post(
        [send = state.late_events.sender(), pool = state.pool, work = state.video_work, id = video.id,
            source = video.source_path, thumbnail = thumbnail_path_for(state.thumbnails_dir, video.id)] {
            if (generate_thumbnail(pool, *work, id, source, thumbnail))
                send(kVideoThumbnailEvent, write_thumbnail_event(id, thumbnail.native()));
        });
    return video;
}

} // namespace

Result<model::Video> add_video(const AppState& state, std::string path)
{
    auto probed = media_workers().run([&] { return probe_source(path); });
    REELMINT_RETURN_IF_ERROR(probed);
    return store_added(state, std::move(path), std::move(*probed));
}

Result<std::vector<AddedPath>> add_videos(const AppState& state, std::vector<std::string> paths)
{
    // The probes run side by side on the media workers; the videos are stored one after another in the order given,
    // each as soon as its own probe and those before it are done, so the list keeps the order the files came in.
    std::vector<std::future<Result<Probed>>> probes;
    probes.reserve(paths.size());
    for (const std::string& path : paths)
        probes.push_back(media_workers().start([path] { return probe_source(path); }));
    std::vector<AddedPath> added;
    added.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto probed = probes[i].get();
        added.push_back({ paths[i],
            probed ? store_added(state, paths[i], std::move(*probed)) : Unexpected(std::move(probed.error())) });
    }
    return added;
}

void write_added_paths(json::Writer& w, const std::vector<AddedPath>& added)
{
    w.begin_array();
    for (const AddedPath& one : added) {
        w.begin_object();
        w.key("path").string(one.path);
        if (one.video)
            model::write_video(w.key("video"), *one.video);
        else
            w.key("error").raw(one.video.error().to_json());
        w.end_object();
    }
    w.end_array();
}

bool generate_thumbnail(const db::Pool& pool, VideoWork& work, const Uuid& video_id, const std::string& source_path,
    const fs::path& thumbnail)
{
    const auto failed = [&](std::string_view why) {
        log::warn("reelmint_lib::commands::videos", "thumbnail of video {} not made: {}", video_id.to_string(), why);
        return false;
    };
    auto ffmpeg = ffmpeg::ffmpeg_path();
    if (!ffmpeg)
        return failed(ffmpeg.error().message());
    std::error_code ec;
    fs::create_directories(thumbnail.parent_path(), ec);
    if (ec)
        return failed(ec.message());

    ffmpeg::CancelSlot slot;
    auto piece = work.begin(video_id, slot);
    if (!piece)
        return failed("the video was removed");
    auto ran = ffmpeg::run_ffmpeg_program(*ffmpeg,
        { "-y", "-hide_banner", "-loglevel", "error", "-ss", "1", "-i", ffmpeg::ffmpeg_path_arg(source_path),
            "-vframes", "1", "-vf", "scale=320:-2", "-q:v", "5", ffmpeg::ffmpeg_path_arg(thumbnail.native()) },
        {}, &slot);
    if (!ran)
        return failed(ran.error().message());
    if (!image_written(thumbnail))
        return failed("ffmpeg wrote no image");
    make_private_file(thumbnail);
    if (auto stored = db::update_video_thumbnail(pool, video_id, thumbnail.native()); !stored)
        return failed(stored.error().message());
    return true;
}

std::size_t record_missing_source_identities(const db::Pool& pool)
{
    auto videos = db::fetch_videos(pool);
    if (!videos)
        return 0;
    std::size_t recorded = 0;
    for (const model::Video& video : *videos) {
        if (video.source_identity)
            continue;
        if (const auto identity = source_identity(video.source_path))
            if (db::update_video_source_identity(pool, video.id, *identity))
                ++recorded;
    }
    return recorded;
}

Result<void> remove_video(const AppState& state, const Uuid& id)
{
    // No job of the video may be created or requeued while it goes: the row would vanish with the video while
    // the queue may already have started it.
    const std::scoped_lock creating(state.job_creation);
    auto active = db::fetch_active_jobs(state.pool);
    REELMINT_RETURN_IF_ERROR(active);
    std::erase_if(*active, [&](const model::Job& job) { return job.video_id != id; });
    // Its conversions stop before its rows go: one left running would write a whole output for a job that no
    // longer exists.
    REELMINT_RETURN_IF_ERROR(stop_jobs(state, *active));
    // Its other work ends before its row goes too: none of it starts from here on, and each ffmpeg is gone before
    // what it wrote is removed.
    state.video_work->end_all(id);
    auto removed = db::delete_video(state.pool, id);
    state.video_paths.removed();
    remove_video_work_files(state.previews_dir, thumbnail_path_for(state.thumbnails_dir, id), id);
    return removed;
}

Result<std::vector<model::Video>> list_videos(const AppState& state)
{
    return db::fetch_videos(state.pool);
}

Result<model::VideoMetadata> get_video_metadata(const AppState& state, const Uuid& id)
{
    auto video = probed_video(state.pool, id, err::ProbeFailed { "video has no metadata; probe it first" });
    REELMINT_RETURN_IF_ERROR(video);
    return std::move(*video->metadata);
}

Result<model::VideoMetadata> refresh_video_metadata(const AppState& state, const Uuid& id)
{
    auto video = existing_video(state.pool, id);
    REELMINT_RETURN_IF_ERROR(video);
    // Reading the file again accepts it as it is now: its identity is taken again with its details.
    auto probed = media_workers().run([&] { return probe_source(video->source_path); });
    REELMINT_RETURN_IF_ERROR(probed);
    REELMINT_RETURN_IF_ERROR(db::update_video_source(state.pool, id, probed->metadata, probed->identity));
    state.video_paths.removed();
    return std::move(probed->metadata);
}

Result<void> set_video_trim(const AppState& state, const Uuid& id, const std::optional<model::TrimRange>& trim)
{
    if (!trim)
        return db::update_video_trim(state.pool, id, std::nullopt);
    auto video = existing_video(state.pool, id);
    REELMINT_RETURN_IF_ERROR(video);
    if (video->metadata) {
        if (auto problem = model::validate_trim_range(*trim, video->metadata->duration_seconds))
            return Unexpected(err::InvalidConfig { std::move(*problem) });
    }
    return db::update_video_trim(state.pool, id, trim);
}

Result<void> set_video_skip_preview(const AppState& state, const Uuid& id, bool skip_preview)
{
    return db::update_video_skip_preview(state.pool, id, skip_preview);
}

} // namespace reelmint::commands
