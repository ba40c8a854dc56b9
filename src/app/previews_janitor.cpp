/*
 * Deletes day-old previews: each entry whose name starts with the prefix and which resolves to a
 * regular file has its own modification time compared with the wall clock, and old ones are
 * unlinked. A folder that cannot be opened gives 0; an entry that cannot be read or removed is
 * skipped, and removal failures are logged.
 */
#include "app/previews_janitor.hpp"

#include "core/log.hpp"
#include "core/utf8.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

namespace reelmint::app {
namespace {

std::chrono::nanoseconds since_epoch(const struct timespec& ts)
{
    // Joins both fields into one duration, e.g. {5 s, 200 ns} gives 5,000,000,200 ns.
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

} // namespace

std::uint64_t clean_old_previews(const std::filesystem::path& previews_dir)
{
    struct timespec now_ts { };
    ::clock_gettime(CLOCK_REALTIME, &now_ts);
    const auto now = since_epoch(now_ts);

    std::error_code ec;
    std::filesystem::directory_iterator it(previews_dir, ec);
    if (ec)
        return 0;
    std::uint64_t removed = 0;
    // Advancing with an error code means a read error ends the scan instead of throwing.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const std::filesystem::path& path = it->path();
        const std::string name = path.filename().native();
        if (!is_valid_utf8(name) || !name.starts_with(kPreviewPrefix))
            continue;
        struct stat target { };
        // stat follows links, so a link counts only when its target is a regular file.
        if (::stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode))
            continue;
        // The age is that of the entry itself: for a link, the link's own time.
        struct stat own { };
        if (::lstat(path.c_str(), &own) != 0)
            continue;
        const auto modified = since_epoch(own.st_mtim);
        // A time in the future keeps the file, and so does an age of exactly 86400 s: only
        // strictly older files go.
        if (modified > now || now - modified <= PREVIEW_MAX_AGE_SECS)
            continue;
        // For a link, unlink removes the link and leaves its target.
        if (::unlink(path.c_str()) == 0)
            ++removed;
        else
            log::warn("reelmint_lib::app", "preview janitor: {} stays: {}", path.string(),
                std::error_code(errno, std::system_category()).message());
    }
    return removed;
}

} // namespace reelmint::app
