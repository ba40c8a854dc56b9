#pragma once

// The work each video has running outside the queue (its preview clips, size and time samples, thumbnail and Tools
// actions): each piece holds its ffmpeg's cancel slot here while it runs, so that removing the video ends every one
// of them, and none starts for a video that is gone. What they write in the previews folder carries the video's id,
// so removing the video finds it.

#include "core/error.hpp"
#include "core/uuid.hpp"
#include "ffmpeg/process.hpp"

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace reelmint::commands {

// The kinds of file work for a video writes in the previews folder (see video_work_file).
inline constexpr std::string_view kPreviewClipKind = "preview";
inline constexpr std::string_view kSizeSampleKind = "size-estimate";
inline constexpr std::string_view kGifSampleKind = "gif-estimate";

class VideoWork {
public:
    // A piece of work registered for a video, until it goes.
    class Piece {
    public:
        Piece(Piece&& other) noexcept;
        Piece& operator=(Piece&&) = delete;
        Piece(const Piece&) = delete;
        Piece& operator=(const Piece&) = delete;
        ~Piece();

    private:
        friend class VideoWork;
        Piece(VideoWork* work, std::string video, ffmpeg::CancelSlot* slot) noexcept;
        VideoWork* m_work;
        std::string m_video;
        ffmpeg::CancelSlot* m_slot;
    };

    // Registers work for `video` that runs its ffmpeg through `slot`; VideoNotFound once the video was removed.
    [[nodiscard]] Result<Piece> begin(const Uuid& video, ffmpeg::CancelSlot& slot);
    // The video is being removed: no work begins for it any more, and every ffmpeg of its work is killed (and reaped)
    // before this returns, or, not started yet, killed as soon as it starts.
    void end_all(const Uuid& video);

private:
    void finished(const std::string& video, ffmpeg::CancelSlot* slot) noexcept;

    std::mutex m_lock;
    std::unordered_multimap<std::string, ffmpeg::CancelSlot*> m_running; // guarded by m_lock
    std::unordered_set<std::string> m_removed; // guarded by m_lock
};

// What work for `video` writes in the previews folder: "<kind>-<video id>-<fresh id><extension>".
[[nodiscard]] std::filesystem::path video_work_file(
    const std::filesystem::path& previews_dir, std::string_view kind, const Uuid& video, std::string_view extension);

// Deletes what work for `video` wrote in the program's folders: its files in the previews folder and its thumbnail.
void remove_video_work_files(
    const std::filesystem::path& previews_dir, const std::filesystem::path& thumbnail, const Uuid& video);

// Deletes what work for videos that are no longer stored left behind (removed by an older program, which kept
// them): thumbnails and files of the previews folder named after a video not in `stored`. Run at start, when no
// work runs. The files removed.
std::vector<std::filesystem::path> remove_orphaned_work_files(const std::filesystem::path& previews_dir,
    const std::filesystem::path& thumbnails_dir, const std::unordered_set<std::string>& stored);

} // namespace reelmint::commands
