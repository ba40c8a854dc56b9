#include "queue/two_pass_folder.hpp"

#include "core/log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace reelmint::queue {

namespace fs = std::filesystem;

namespace {

// The clean-up reports under the worker's target, as it did when it was part of the worker.
constexpr std::string_view kLogTarget = "reelmint_lib::queue::worker";

std::string random_alnum(std::size_t n)
{
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 engine { std::random_device {}() };
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(kAlphabet[pick(engine)]);
    return out;
}

} // namespace

Result<TwoPassFolder> create_two_pass_folder(const fs::path& parent)
{
    for (;;) {
        auto candidate = parent / (std::string(kTwoPassFolderPrefix) + random_alnum(6));
        if (::mkdir(candidate.c_str(), 0700) != 0) {
            if (errno != EEXIST)
                return Unexpected(app_error_from_io(
                    std::error_code(errno, std::system_category()), "cannot create the folder", candidate.native()));
            continue;
        }
        UniqueFd lock(::open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!lock || ::flock(lock.get(), LOCK_SH) != 0)
            return Unexpected(app_error_from_io(
                std::error_code(errno, std::system_category()), "cannot lock the folder", candidate.native()));
        // Between mkdir and flock another program's start-up may have found the folder unlocked and removed it;
        // then the folder at this name is not ours (or not there), and another is made.
        struct stat held { };
        struct stat named { };
        if (::fstat(lock.get(), &held) == 0 && ::lstat(candidate.c_str(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino)
            return TwoPassFolder { std::move(candidate), std::move(lock) };
    }
}

std::vector<fs::path> remove_stale_two_pass_folders(const fs::path& parent)
{
    std::vector<fs::path> removed;
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (!path.filename().native().starts_with(kTwoPassFolderPrefix))
            continue;
        struct stat st { };
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        const UniqueFd lock(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // A folder whose lock is held belongs to a job running now, in this program or another one.
        if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        std::error_code removal;
        fs::remove_all(path, removal);
        if (removal)
            log::warn(
                kLogTarget, "could not remove the left-over two-pass folder {}: {}", path.string(), removal.message());
        else
            removed.push_back(path);
    }
    return removed;
}

} // namespace reelmint::queue
