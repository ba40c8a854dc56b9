#pragma once

// The stored videos' files by resolved path, kept in memory for the asset scheme's check: read from the database
// once, then again only after a video was removed. A stored path is resolved (realpath) once, when this run first
// sees it — for a new video, when it is added — so a file replaced later by a link elsewhere is refused rather
// than followed.

#include "db/pool.hpp"

#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace reelmint::commands {

class VideoPaths {
public:
    // A video was stored with this path.
    void added(const std::string& source_path);
    // A video was removed: the set is read again before its next use.
    void removed();
    // Whether `resolved` (a realpath) is a stored video's file. Safe from any thread.
    [[nodiscard]] bool contains(const db::Pool& pool, const std::string& resolved);

private:
    void reload(const db::Pool& pool); // with m_lock held

    std::mutex m_lock;
    bool m_current = false; // guarded by m_lock
    std::unordered_map<std::string, std::string> m_resolved; // stored path -> resolved; guarded by m_lock
    std::unordered_set<std::string> m_files; // resolved paths; guarded by m_lock
};

} // namespace reelmint::commands
