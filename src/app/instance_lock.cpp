/*
 * Takes an exclusive, non-blocking flock on a lock file in the data folder and returns the open
 * descriptor, which carries the lock. The winner writes its process id into that file, and a loser
 * reads it back to name the holder in its refusal.
 */
#include "app/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <system_error>

namespace reelmint::app {

namespace {

std::string os_text(int error)
{
    return std::error_code(error, std::system_category()).message();
}

// The process id the holder wrote, when there is a plausible one.
std::string holder_of(int fd)
{
    std::array<char, 32> buffer {};
    // Reads at most 31 bytes from offset 0, so the zeroed last byte stays; pread leaves the
    // descriptor's offset where it was.
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size() - 1, 0);
    if (n <= 0)
        return {};
    long pid = 0;
    // from_chars stops at the newline the holder writes, so "1234\n" gives 1234; text that is not
    // a number, and zero or negative ids, add nothing to the message.
    const auto [end, ec] = std::from_chars(buffer.data(), buffer.data() + n, pid);
    if (ec != std::errc() || pid <= 0)
        return {};
    return fmt::format(" (process {})", pid);
}

} // namespace

std::expected<UniqueFd, LockRefusal> lock_data_folder(const std::filesystem::path& folder)
{
    const std::filesystem::path file = folder / kInstanceLockFileName;
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return std::unexpected(
            LockRefusal { false, fmt::format("cannot open the instance lock {}: {}", file.string(), os_text(errno)) });
    // An interrupted call is retried; EWOULDBLOCK means the lock is held through another open of
    // the file, and any other error is a failure of the lock file itself.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return std::unexpected(LockRefusal { true,
                fmt::format("Reelmint is already running with the data folder {}{}; only one copy can use a data "
                            "folder at a time",
                    folder.string(), holder_of(fd.get())) });
        return std::unexpected(LockRefusal { false, fmt::format("cannot lock {}: {}", file.string(), os_text(errno)) });
    }
    // Only for the message a second start shows; the lock itself is what counts.
    const std::string pid = fmt::format("{}\n", ::getpid());
    // Truncating first keeps no digits of an earlier, longer id after the new one; a failed write
    // is ignored because only the message depends on it.
    if (::ftruncate(fd.get(), 0) == 0)
        (void)!::pwrite(fd.get(), pid.data(), pid.size(), 0);
    return fd;
}

} // namespace reelmint::app
