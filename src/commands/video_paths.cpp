/*
 * The set is kept as two maps under one lock. added resolves a new path outside the lock, so
 * realpath's disk access never blocks readers. removed only marks the set stale. contains rebuilds
 * the set under the lock when it is stale, then looks the path up. reload reuses each stored
 * path's earlier resolution and resolves only paths it has not seen.
 */
#include "commands/video_paths.hpp"

#include "db/repository.hpp"

#include <array>
#include <climits>
#include <cstdlib>

namespace reelmint::commands {
namespace {

// Empty when realpath fails, for example when the file does not exist, so callers treat an empty
// result as unresolved.
std::string resolve(const std::string& path)
{
    std::array<char, PATH_MAX> buffer {};
    return ::realpath(path.c_str(), buffer.data()) == nullptr ? std::string() : std::string(buffer.data());
}

} // namespace

void VideoPaths::added(const std::string& source_path)
{
    std::string resolved = resolve(source_path);
    const std::scoped_lock lock(m_lock);
    // A path already known keeps its first resolution, so adding it again never follows a link
    // placed there since.
    if (resolved.empty() || m_resolved.contains(source_path))
        return;
    m_files.insert(resolved);
    m_resolved.emplace(source_path, std::move(resolved));
}

void VideoPaths::removed()
{
    const std::scoped_lock lock(m_lock);
    m_current = false;
}

bool VideoPaths::contains(const db::Pool& pool, const std::string& resolved)
{
    const std::scoped_lock lock(m_lock);
    if (!m_current)
        reload(pool);
    return m_files.contains(resolved);
}

void VideoPaths::reload(const db::Pool& pool)
{
    auto videos = db::fetch_videos(pool);
    if (!videos)
        return; // what was read last stays; the next check tries again
    std::unordered_map<std::string, std::string> resolved_paths;
    std::unordered_set<std::string> files;
    for (const model::Video& video : *videos) {
        const auto known = m_resolved.find(video.source_path);
        // Only paths without a remembered resolution touch the disk here.
        std::string path = known != m_resolved.end() ? known->second : resolve(video.source_path);
        if (path.empty())
            continue; // missing now: resolved when it is back
        files.insert(path);
        resolved_paths.emplace(video.source_path, std::move(path));
    }
    // Rebuilt from the fetched list, so entries of removed videos drop out of both maps.
    m_resolved = std::move(resolved_paths);
    m_files = std::move(files);
    m_current = true;
}

} // namespace reelmint::commands
