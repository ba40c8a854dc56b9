/*
 * Checks, before any output is written, that a folder can take new files. check_output_folder
 * climbs from a folder that may not exist yet to the nearest ancestor that does.
 * prepare_output_folder creates the folder outright. Both end in probe, which makes and removes a
 * throwaway file, so the answer reflects what the file system really allows. Failures name the
 * folder the caller asked about, not the ancestor that was probed.
 */
#include "core/output_folder.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace reelmint {
namespace {

namespace fs = std::filesystem;

AppError cannot_write(const fs::path& folder, std::error_code ec)
{
    return app_error_from_io(ec, "cannot write to the output folder", folder.native());
}

// Makes and removes a file in `existing`, which must be an existing folder.
Result<void> probe(const fs::path& existing, const fs::path& named)
{
    // mkostemp replaces the six X's in place with a unique suffix, which is why the name is a
    // mutable string. O_CLOEXEC keeps the descriptor out of child processes.
    std::string name = (existing / ".reelmint-write-check-XXXXXX").string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return Unexpected(cannot_write(named, std::error_code(errno, std::system_category())));
    ::close(fd);
    ::unlink(name.c_str());
    return {};
}

} // namespace

Result<void> check_output_folder(const fs::path& folder)
{
    std::error_code ec;
    fs::path existing = folder;
    // Climbs to what exists: the writer creates the rest of the path there.
    while (!fs::exists(existing, ec)) {
        // A missing path continues the climb. Any other error, such as permission denied on a
        // parent, ends the check at once.
        if (ec && ec != std::errc::no_such_file_or_directory)
            return Unexpected(cannot_write(folder, ec));
        const fs::path parent = existing.parent_path();
        // A bare name such as "out" has an empty parent, so the current folder is probed. Reaching
        // "/" gives a parent equal to itself and also stops the climb.
        if (parent.empty() || parent == existing) {
            existing = parent.empty() ? fs::path(".") : parent;
            break;
        }
        existing = parent;
    }
    if (!fs::is_directory(existing, ec)) {
        // Only the requested path itself being a non-folder gets the plain message. An ancestor
        // that is a file reports not_a_directory in the usual I/O wording.
        if (existing == folder)
            return Unexpected(err::Io { fmt::format("the output folder {} is not a folder", folder.string()) });
        return Unexpected(cannot_write(folder, std::make_error_code(std::errc::not_a_directory)));
    }
    return probe(existing, folder);
}

Result<void> prepare_output_folder(const fs::path& folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return Unexpected(app_error_from_io(ec, "cannot create the folder", folder.native()));
    if (!fs::is_directory(folder, ec))
        return Unexpected(err::Io { fmt::format("the output folder {} is not a folder", folder.string()) });
    return probe(folder, folder);
}

} // namespace reelmint
