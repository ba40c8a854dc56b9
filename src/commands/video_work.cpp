/*
 * Tracks the running ffmpeg work of each video by its cancel slot, and names and deletes the files
 * that work leaves in the previews folder. begin registers a slot under the video's id and returns
 * a Piece whose destructor unregisters it. end_all marks the id removed, cancels every slot
 * registered for it and makes later begin calls fail. Work files are named "<kind>-<video
 * id>-<random id><ext>". Orphan cleanup parses that form back to an id, and per-video cleanup
 * matches it by prefix.
 */
#include "commands/video_work.hpp"

#include <array>
#include <optional>
#include <system_error>
#include <utility>

namespace reelmint::commands {

namespace fs = std::filesystem;

namespace {

// Only files with these prefixes, or a thumbnail, are recognised as work files.
constexpr std::array<std::string_view, 3> kKinds = { kPreviewClipKind, kSizeSampleKind, kGifSampleKind };

} // namespace

VideoWork::Piece::Piece(VideoWork* work, std::string video, ffmpeg::CancelSlot* slot) noexcept
    : m_work(work)
    , m_video(std::move(video))
    , m_slot(slot)
{
}

// Clearing the source's m_work means only the moved-to piece unregisters.
VideoWork::Piece::Piece(Piece&& other) noexcept
    : m_work(std::exchange(other.m_work, nullptr))
    , m_video(std::move(other.m_video))
    , m_slot(other.m_slot)
{
}

VideoWork::Piece::~Piece()
{
    // The slot tells this piece apart from other running work of the same video.
    if (m_work != nullptr)
        m_work->finished(m_video, m_slot);
}

Result<VideoWork::Piece> VideoWork::begin(const Uuid& video, ffmpeg::CancelSlot& slot)
{
    std::string id = video.to_string();
    const std::scoped_lock lock(m_lock);
    // The check and the registration share one lock, so no piece can register between end_all's
    // mark and its cancel sweep.
    if (m_removed.contains(id))
        return Unexpected(err::VideoNotFound { std::move(id) });
    m_running.emplace(id, &slot);
    return Piece(this, std::move(id), &slot);
}

void VideoWork::end_all(const Uuid& video)
{
    const std::string id = video.to_string();
    // Held throughout, so a piece that ends meanwhile waits to unregister until its slot is no longer looked at.
    const std::scoped_lock lock(m_lock);
    m_removed.insert(id);
    const auto [first, last] = m_running.equal_range(id);
    for (auto it = first; it != last; ++it)
        (void)ffmpeg::cancel_running_ffmpeg(*it->second);
}

// Erases the first entry with this slot. Nothing happens when none matches.
void VideoWork::finished(const std::string& video, ffmpeg::CancelSlot* slot) noexcept
{
    const std::scoped_lock lock(m_lock);
    const auto [first, last] = m_running.equal_range(video);
    for (auto it = first; it != last; ++it) {
        if (it->second == slot) {
            m_running.erase(it);
            return;
        }
    }
}

fs::path video_work_file(
    const fs::path& previews_dir, std::string_view kind, const Uuid& video, std::string_view extension)
{
    // The random second id gives every call its own file, so two works of one kind for the same
    // video never collide.
    return previews_dir
        / (std::string(kind) + "-" + video.to_string() + "-" + Uuid::random().to_string() + std::string(extension));
}

namespace {

// The video id a file of the program's folders is named after ("thumb-<id>.jpg", "<kind>-<id>-<id><ext>"), when
// its name has that form.
std::optional<std::string> named_after(std::string_view name)
{
    // The length of a UUID's text form. The parsed id is rewritten by to_string so it compares
    // equal to stored ids.
    constexpr std::size_t kIdLength = 36;
    const auto id_at = [&](std::size_t at) -> std::optional<std::string> {
        if (name.size() < at + kIdLength)
            return std::nullopt;
        const auto id = Uuid::parse(name.substr(at, kIdLength));
        if (!id)
            return std::nullopt;
        return id->to_string();
    };
    // "thumb-" is 6 characters and ".jpg" is 4, so the id must fill exactly the rest.
    if (name.starts_with("thumb-") && name.ends_with(".jpg") && name.size() == 6 + kIdLength + 4)
        return id_at(6);
    for (const std::string_view kind : kKinds) {
        const std::string prefix = std::string(kind) + "-";
        // The id must be followed by '-'; otherwise the name is not of the work-file form.
        if (name.starts_with(prefix) && name.size() > prefix.size() + kIdLength
            && name[prefix.size() + kIdLength] == '-')
            return id_at(prefix.size());
    }
    return std::nullopt;
}

} // namespace

std::vector<fs::path> remove_orphaned_work_files(
    const fs::path& previews_dir, const fs::path& thumbnails_dir, const std::unordered_set<std::string>& stored)
{
    std::vector<fs::path> removed;
    // A folder that cannot be opened or read sets ec and is skipped.
    for (const fs::path& folder : { previews_dir, thumbnails_dir }) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const auto video = named_after(it->path().filename().string());
            std::error_code ignored;
            // Only regular files are removed, and only those whose removal succeeded are reported.
            if (video && !stored.contains(*video) && it->is_regular_file(ignored) && fs::remove(it->path(), ignored))
                removed.push_back(it->path());
        }
    }
    return removed;
}

void remove_video_work_files(const fs::path& previews_dir, const fs::path& thumbnail, const Uuid& video)
{
    std::error_code ec;
    fs::remove(thumbnail, ec);
    const std::string id = video.to_string();
    for (fs::directory_iterator it(previews_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const std::string_view kind : kKinds) {
            // The trailing '-' makes the whole id match, not a longer name starting with it.
            if (name.starts_with(std::string(kind) + "-" + id + "-")) {
                std::error_code ignored;
                fs::remove(it->path(), ignored);
            }
        }
    }
}

} // namespace reelmint::commands
