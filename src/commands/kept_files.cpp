#include "commands/kept_files.hpp"

#include "db/repository.hpp"

#include <array>
#include <climits>
#include <cstdlib>

namespace reelmint::commands {
namespace {

std::string resolve(const std::string& path)
{
    std::array<char, PATH_MAX> buffer {};
    return ::realpath(path.c_str(), buffer.data()) == nullptr ? std::string() : std::string(buffer.data());
}

} // namespace

KeptFiles::KeptFiles(Lister list, Reading reading)
    : m_list(list)
    , m_reading(reading)
{
}

void KeptFiles::added(const std::string& path)
{
    std::string resolved = resolve(path);
    const std::scoped_lock lock(m_lock);
    if (resolved.empty() || m_resolved.contains(path))
        return;
    m_files.insert(resolved);
    m_resolved.emplace(path, std::move(resolved));
}

void KeptFiles::removed()
{
    const std::scoped_lock lock(m_lock);
    m_current = false;
}

bool KeptFiles::contains(const db::Pool& pool, const std::string& resolved)
{
    const std::scoped_lock lock(m_lock);
    if (!m_current || m_reading == Reading::EachCheck)
        reload(pool);
    return m_files.contains(resolved);
}

void KeptFiles::reload(const db::Pool& pool)
{
    auto paths = m_list(pool);
    if (!paths)
        return; // what was read last stays; the next check tries again
    std::unordered_map<std::string, std::string> resolved_paths;
    std::unordered_set<std::string> files;
    for (const std::string& stored : *paths) {
        const auto known = m_resolved.find(stored);
        std::string path = known != m_resolved.end() ? known->second : resolve(stored);
        if (path.empty())
            continue; // missing now: resolved when it is there
        files.insert(path);
        resolved_paths.emplace(stored, std::move(path));
    }
    m_resolved = std::move(resolved_paths);
    m_files = std::move(files);
    m_current = true;
}

Result<std::vector<std::string>> stored_video_paths(const db::Pool& pool)
{
    REELMINT_TRY(videos, db::fetch_videos(pool));
    std::vector<std::string> paths;
    paths.reserve(videos.size());
    for (const model::Video& video : videos)
        paths.push_back(video.source_path);
    return paths;
}

Result<std::vector<std::string>> job_output_paths(const db::Pool& pool)
{
    REELMINT_TRY(jobs, db::fetch_jobs(pool));
    std::vector<std::string> paths;
    paths.reserve(jobs.size());
    for (const model::Job& job : jobs)
        paths.push_back(job.output_path);
    return paths;
}

} // namespace reelmint::commands
