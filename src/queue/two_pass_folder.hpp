#pragma once

// The temporary folder in which a two-pass job keeps ffmpeg's pass log: made fresh for each job, locked while the
// job runs, removed when the stage ends, and cleared at start-up where a killed program left one behind.

#include "core/child_process.hpp"
#include "core/error.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace reelmint::queue {

// The prefix of the temporary folder in which a two-pass job keeps its pass log.
inline constexpr std::string_view kTwoPassFolderPrefix = "rmt-pass-";
inline constexpr std::string_view kPassLogName = "ffmpeg2pass";

// A two-pass job's folder and the shared lock that marks it in use while the job runs.
struct TwoPassFolder {
    std::filesystem::path path;
    UniqueFd lock;
};

// A new, empty folder "rmt-pass-XXXXXX" in `parent` (6 random letters and digits; a name already taken is
// never reused), locked for as long as the returned lock is held.
[[nodiscard]] Result<TwoPassFolder> create_two_pass_folder(const std::filesystem::path& parent);

// Removes the two-pass folder however the stage ends; a failure to remove it is ignored. While the guard lives it
// holds a shared lock on the folder, which tells a later start-up's clean-up that the folder is in use.
class FolderGuard {
public:
    FolderGuard(std::filesystem::path path, UniqueFd lock)
        : m_path(std::move(path))
        , m_lock(std::move(lock))
    {
    }
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;
    ~FolderGuard()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }

private:
    std::filesystem::path m_path;
    UniqueFd m_lock;
};

// Start-up clean-up: removes the "rmt-pass-" folders in `parent` that belong to this user and that no running job
// holds (left by a program that was killed). Returns what was removed.
std::vector<std::filesystem::path> remove_stale_two_pass_folders(const std::filesystem::path& parent);

} // namespace reelmint::queue
