#pragma once

#include "commands/app_state.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/uuid.hpp"
#include "db/pool.hpp"
#include "model/video.hpp"
#include "shell_api/api.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelmint::commands {

// The stored video with this id; VideoNotFound when there is none.
[[nodiscard]] Result<model::Video> existing_video(const db::Pool& pool, const Uuid& id);
// existing_video for a command that needs the video probed; `unprobed` is that command's answer when the video has
// no metadata yet (the page sees each command's own wording, so it is the caller's to give).
[[nodiscard]] Result<model::Video> probed_video(const db::Pool& pool, const Uuid& id, const AppError& unprobed);
// probed_video for work that reads the source: the file must still be the one that was added (or last read), else
// the failure says so (check_source_unchanged) and nothing is made from what is there now.
[[nodiscard]] Result<model::Video> unchanged_video(const db::Pool& pool, const Uuid& id, const AppError& unprobed);

// "thumb-{id}.jpg" in the thumbnails folder.
[[nodiscard]] std::filesystem::path thumbnail_path_for(const std::filesystem::path& thumbnails_dir, const Uuid& id);

// The last component of a path as text, or the whole path text when it has none ("/", "..", "a/..").
[[nodiscard]] std::string display_filename(std::string_view path);

// The "video-thumbnail" event's payload: {"videoId", "thumbnailPath"}.
inline constexpr std::string_view kVideoThumbnailEvent = "video-thumbnail";
[[nodiscard]] std::string write_thumbnail_event(const Uuid& video_id, const std::string& thumbnail_path);

// Probes the file, stores it as a new video and starts its thumbnail on the media workers, which tell the page
// (the "video-thumbnail" event) once the thumbnail is recorded. The returned video has no thumbnail yet.
[[nodiscard]] Result<model::Video> add_video(const AppState& state, std::string path);
// One path of several added at once: its video, or why it was not added.
struct AddedPath {
    std::string path;
    Result<model::Video> video;
};
// add_video for each path, the probes side by side; the videos are stored in the order of `paths`. A path that
// cannot be added is answered with its failure and does not stop the others.
[[nodiscard]] Result<std::vector<AddedPath>> add_videos(const AppState& state, std::vector<std::string> paths);
// [{"path", "video"} or {"path", "error"}], in the order of the paths.
void write_added_paths(json::Writer& w, const std::vector<AddedPath>& added);
// Renders the video's thumbnail and records its path once the image is really there; true when it was recorded.
// Every failure is dropped: the video simply stays without a thumbnail. Removing the video ends its ffmpeg.
bool generate_thumbnail(const db::Pool& pool, VideoWork& work, const Uuid& video_id, const std::string& source_path,
    const std::filesystem::path& thumbnail);

// Records the source identity of every stored video that has none (stored by an older program), as its file is
// now; a video whose file is not there keeps none until a later start. The number recorded.
std::size_t record_missing_source_identities(const db::Pool& pool);

// The video's jobs go with it, the unfinished ones stopped first (see stop_jobs), and so does its other work
// (previews, samples, its thumbnail, Tools actions: see VideoWork) with what that wrote in the program's folders.
// Its source and the outputs of its jobs stay.
[[nodiscard]] Result<void> remove_video(const AppState& state, const Uuid& id);
// Oldest first.
[[nodiscard]] Result<std::vector<model::Video>> list_videos(const AppState& state);
// The metadata stored when the video was added (or last refreshed).
[[nodiscard]] Result<model::VideoMetadata> get_video_metadata(const AppState& state, const Uuid& id);
// Probes the source again and stores what it finds, and which file it found: the file as it is now is accepted.
[[nodiscard]] Result<model::VideoMetadata> refresh_video_metadata(const AppState& state, const Uuid& id);
// No trim clears it; a trim is checked against the stored duration when there is one.
[[nodiscard]] Result<void> set_video_trim(
    const AppState& state, const Uuid& id, const std::optional<model::TrimRange>& trim);
[[nodiscard]] Result<void> set_video_skip_preview(const AppState& state, const Uuid& id, bool skip_preview);

} // namespace reelmint::commands
