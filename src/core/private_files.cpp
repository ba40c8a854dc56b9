#include "core/private_files.hpp"

#include "core/child_process.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace reelmint {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Sets the mode of what lstat finds at `path` when it differs; links and anything that went meanwhile are skipped.
void tighten(const fs::path& path)
{
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return;
    const mode_t wanted = S_ISDIR(st.st_mode) ? kFolderMode : kFileMode;
    if ((st.st_mode & 07777) != wanted)
        (void)::chmod(path.c_str(), wanted);
}

} // namespace

std::error_code create_private_folder(const fs::path& folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return ec;
    struct stat st { };
    if (::stat(folder.c_str(), &st) != 0)
        return { errno, std::system_category() };
    if ((st.st_mode & 07777) != kFolderMode && ::chmod(folder.c_str(), kFolderMode) != 0)
        return { errno, std::system_category() };
    return {};
}

std::error_code create_private_file(const fs::path& file)
{
    const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kFileMode));
    if (!fd)
        return { errno, std::system_category() };
    return {};
}

void make_private_file(const fs::path& file)
{
    tighten(file);
}

void make_private_tree(const fs::path& folder)
{
    tighten(folder);
    std::error_code ec;
    // The iterator does not enter linked folders; entries it cannot read are skipped.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        tighten(it->path());
}

} // namespace reelmint
