/*
 * Implements the page's file actions: opening or revealing a path through the current opener, and
 * moving a job's output file to the trash through GIO. Open and reveal first require something to
 * exist at the path, with links followed. Deleting first checks the path against the stored jobs'
 * output paths, then inspects the entry itself with lstat before trashing it.
 */
#include "commands/files.hpp"

#include "commands/opener.hpp"
#include "db/repository.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace reelmint::commands {

namespace {

// Deleters that let unique_ptr release GIO objects and errors on every return path.
struct GObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct GErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};

// stat follows links, so a dangling link counts as nothing at the path.
bool exists_following_links(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0;
}

Result<void> require_existing(const std::string& path)
{
    if (!exists_following_links(path))
        return Unexpected(err::FileNotFound { path });
    return {};
}

// Reads every stored job on each call and compares the paths as exact strings; another spelling of
// the same file does not match.
Result<bool> is_job_output(const db::Pool& pool, const std::string& path)
{
    auto jobs = db::fetch_jobs(pool);
    REELMINT_RETURN_IF_ERROR(jobs);
    for (const model::Job& job : *jobs) {
        if (job.output_path == path)
            return true;
    }
    return false;
}

Result<void> move_to_trash(const std::string& path)
{
    const std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(path.c_str()));
    // raw_error is taken into ownership right after the call, so it is freed whether or not
    // trashing succeeded. The fallback text covers a failure that left no error behind.
    GError* raw_error = nullptr;
    const bool trashed = g_file_trash(file.get(), nullptr, &raw_error) != FALSE;
    const std::unique_ptr<GError, GErrorFree> error(raw_error);
    if (!trashed)
        return Unexpected(err::Io { error ? error->message : "the file could not be moved to the trash" });
    return {};
}

} // namespace

Result<void> open_in_default_app(const std::string& path)
{
    if (auto found = require_existing(path); !found)
        return found;
    return current_opener()->open(path);
}

Result<void> reveal_in_explorer(const std::string& path)
{
    if (auto found = require_existing(path); !found)
        return found;
    return current_opener()->reveal(path);
}

Result<void> delete_output_file(const AppState& state, const std::string& path)
{
    auto owned = is_job_output(state.pool, path);
    REELMINT_RETURN_IF_ERROR(owned);
    if (!*owned)
        return Unexpected(err::Io { fmt::format("{} is not the output file of a job", path) });
    // Nothing at the path, including a dangling link, counts as success, and nothing is trashed.
    if (!exists_following_links(path))
        return {};
    // The entry itself is what goes: a link is trashed as a link, and a folder is no output file.
    struct stat entry { };
    // errno is read straight after the failed lstat, before any other call can change it.
    if (::lstat(path.c_str(), &entry) != 0)
        return Unexpected(app_error_from_io(std::error_code(errno, std::system_category()), "cannot read", path));
    // lstat does not follow links, so a link to a folder passes this check and is trashed as a
    // link.
    if (S_ISDIR(entry.st_mode))
        return Unexpected(app_error_from_io(std::make_error_code(std::errc::is_a_directory), "cannot delete", path));
    return move_to_trash(path);
}

} // namespace reelmint::commands
