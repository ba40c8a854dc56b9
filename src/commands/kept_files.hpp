#pragma once

// Files the program keeps, by resolved path, for the asset scheme's check: the stored videos' files and the outputs
// of the listed jobs. A stored path is resolved (realpath) once, when this run first sees it as an existing file —
// for a new video, when it is added — so a file replaced later by a link elsewhere is refused rather than followed.

#include "core/error.hpp"
#include "db/pool.hpp"

#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace reelmint::commands {

class KeptFiles {
public:
    // The stored paths, read from the database.
    using Lister = Result<std::vector<std::string>> (*)(const db::Pool& pool);
    enum class Reading {
        UntilRemoved, // read once, then again only after `removed`: every addition is told through `added`
        EachCheck, // read for every check: paths come and go where nobody tells
    };

    KeptFiles(Lister list, Reading reading);

    // A path was stored.
    void added(const std::string& path);
    // A path was removed: the set is read again before its next use.
    void removed();
    // Whether `resolved` (a realpath) is a kept file. Safe from any thread.
    [[nodiscard]] bool contains(const db::Pool& pool, const std::string& resolved);

private:
    void reload(const db::Pool& pool); // with m_lock held

    Lister m_list;
    Reading m_reading;
    std::mutex m_lock;
    bool m_current = false; // guarded by m_lock
    std::unordered_map<std::string, std::string> m_resolved; // stored path -> resolved; guarded by m_lock
    std::unordered_set<std::string> m_files; // resolved paths; guarded by m_lock
};

// The stored videos' source paths.
[[nodiscard]] Result<std::vector<std::string>> stored_video_paths(const db::Pool& pool);
// The listed jobs' output paths.
[[nodiscard]] Result<std::vector<std::string>> job_output_paths(const db::Pool& pool);

} // namespace reelmint::commands
