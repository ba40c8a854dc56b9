#pragma once

// Files the program keeps, by resolved path, for the asset scheme's check: the stored videos' files and the outputs
// of the listed jobs. A video is served only as the file it was when it was added: its resolved path and its device
// and inode, recorded then and kept in the database, so a file put in its place later (a link to another file, or
// another file under the same name) is refused in this run and in every later one. A path stored without that
// record (an output, a video stored by an older program) is resolved when this run first sees it as an existing
// file.

#include "core/error.hpp"
#include "core/source_identity.hpp"
#include "db/pool.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace reelmint::commands {

class KeptFiles {
public:
    struct Stored {
        std::string path;
        std::optional<SourceIdentity> identity; // as it was when stored, when known
    };
    // The stored paths, read from the database.
    using Lister = Result<std::vector<Stored>> (*)(const db::Pool& pool);
    enum class Reading {
        UntilRemoved, // read once, then again only after `removed`: every addition is told through `added`
        EachCheck, // read for every check: paths come and go where nobody tells
    };

    KeptFiles(Lister list, Reading reading);

    // A path was stored.
    void added(const Stored& stored);
    // A path was removed: the set is read again before its next use.
    void removed();
    // Whether `resolved` (a realpath), which is the file of this device and inode, is a kept file. Safe from any
    // thread.
    [[nodiscard]] bool contains(
        const db::Pool& pool, const std::string& resolved, std::uint64_t device, std::uint64_t inode);

private:
    using FileKey = std::pair<std::uint64_t, std::uint64_t>; // device, inode
    struct Known {
        std::string resolved;
        std::optional<FileKey> file; // none: any file at the resolved path
    };
    [[nodiscard]] static std::optional<Known> known(const Stored& stored);
    void reload(const db::Pool& pool); // with m_lock held
    void index(); // with m_lock held

    Lister m_list;
    Reading m_reading;
    std::mutex m_lock;
    bool m_current = false; // guarded by m_lock
    std::unordered_map<std::string, Known> m_known; // stored path -> what it is; guarded by m_lock
    std::unordered_multimap<std::string, std::optional<FileKey>> m_files; // resolved -> file; guarded by m_lock
};

// The stored videos' source paths with what they were when added.
[[nodiscard]] Result<std::vector<KeptFiles::Stored>> stored_video_paths(const db::Pool& pool);
// The listed jobs' output paths.
[[nodiscard]] Result<std::vector<KeptFiles::Stored>> job_output_paths(const db::Pool& pool);

} // namespace reelmint::commands
