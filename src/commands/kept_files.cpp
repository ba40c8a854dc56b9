/*
 * KeptFiles answers whether a resolved file is one the program keeps, holding two views under one
 * mutex: stored path to Known (resolved path plus an optional device and inode), and resolved path
 * to those keys for lookup. contains reads the set through the lister whenever it is stale or the
 * reading mode asks for every check, then matches. added extends the set without a read, and
 * removed only marks it stale. stored_video_paths and job_output_paths are the two listers, one
 * with recorded identities and one without.
 */
#include "commands/kept_files.hpp"

#include "db/repository.hpp"

#include <array>
#include <climits>
#include <cstdlib>

namespace reelmint::commands {
namespace {

// An empty result means realpath failed, for instance because the file does not exist at the
// moment.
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

std::optional<KeptFiles::Known> KeptFiles::known(const Stored& stored)
{
    // A recorded identity is used as stored and not resolved anew, so a file later put at that
    // path cannot take its place.
    if (stored.identity)
        return Known { stored.identity->resolved_path, FileKey { stored.identity->device, stored.identity->inode } };
    std::string resolved = resolve(stored.path);
    if (resolved.empty())
        return std::nullopt; // missing now: resolved when it is there
    return Known { std::move(resolved), std::nullopt };
}

void KeptFiles::added(const Stored& stored)
{
    auto file = known(stored);
    const std::scoped_lock lock(m_lock);
    // A path already known keeps its first entry; one that cannot be resolved now is left for a
    // later reload.
    if (!file || m_known.contains(stored.path))
        return;
    m_files.emplace(file->resolved, file->file);
    m_known.emplace(stored.path, std::move(*file));
}

void KeptFiles::removed()
{
    const std::scoped_lock lock(m_lock);
    m_current = false;
}

bool KeptFiles::contains(const db::Pool& pool, const std::string& resolved, std::uint64_t device, std::uint64_t inode)
{
    const std::scoped_lock lock(m_lock);
    if (!m_current || m_reading == Reading::EachCheck)
        reload(pool);
    const auto [first, last] = m_files.equal_range(resolved);
    // A keyless entry accepts any file at that resolved path; a keyed one only its own device and
    // inode, so an entry recorded as inode 9 refuses a replacement file there with inode 10.
    for (auto it = first; it != last; ++it)
        if (!it->second || *it->second == FileKey { device, inode })
            return true;
    return false;
}

void KeptFiles::reload(const db::Pool& pool)
{
    auto stored = m_list(pool);
    if (!stored)
        return; // what was read last stays; the next check tries again
    std::unordered_map<std::string, Known> files;
    for (const Stored& one : *stored) {
        // A path first seen without a record keeps what it resolved to then.
        const auto seen = m_known.find(one.path);
        // A path without identity that was already seen reuses its earlier resolution, so a link
        // pointed elsewhere later does not move it.
        auto file = one.identity || seen == m_known.end() ? known(one) : std::optional<Known>(seen->second);
        if (file)
            files.emplace(one.path, std::move(*file));
    }
    // Paths no longer listed drop out here, which is how a removal takes effect.
    m_known = std::move(files);
    index();
    m_current = true;
}

void KeptFiles::index()
{
    m_files.clear();
    for (const auto& [path, file] : m_known)
        m_files.emplace(file.resolved, file.file);
}

Result<std::vector<KeptFiles::Stored>> stored_video_paths(const db::Pool& pool)
{
    REELMINT_TRY(videos, db::fetch_videos(pool));
    std::vector<KeptFiles::Stored> paths;
    paths.reserve(videos.size());
    for (model::Video& video : videos)
        paths.push_back({ std::move(video.source_path), std::move(video.source_identity) });
    return paths;
}

Result<std::vector<KeptFiles::Stored>> job_output_paths(const db::Pool& pool)
{
    REELMINT_TRY(jobs, db::fetch_jobs(pool));
    std::vector<KeptFiles::Stored> paths;
    paths.reserve(jobs.size());
    for (model::Job& job : jobs)
        paths.push_back({ std::move(job.output_path), std::nullopt });
    return paths;
}

} // namespace reelmint::commands
