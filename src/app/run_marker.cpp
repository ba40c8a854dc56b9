/*
 * Keeps a one-line marker file holding when the latest run started: the old value is read and
 * parsed, then the new one is written to a ".new" file beside it and renamed over it, so the
 * marker holds either the whole old text or the whole new one.
 */
#include "app/run_marker.hpp"

#include "core/child_process.hpp"
#include "core/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>

namespace reelmint::app {

namespace {

constexpr std::string_view kTarget = "reelmint_lib::app";

std::string os_text(int error)
{
    return std::error_code(error, std::system_category()).message();
}

std::optional<Timestamp> read_marker(const std::filesystem::path& file)
{
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return std::nullopt;
    // A single read of up to 64 bytes; a missing, empty, unparseable or longer marker gives no
    // previous start.
    std::array<char, 64> buffer {};
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n <= 0)
        return std::nullopt;
    std::string_view text(buffer.data(), static_cast<std::size_t>(n));
    // Trailing newlines and spaces, such as the one write_marker adds, are stripped before the RFC
    // 3339 parse.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    auto parsed = Timestamp::parse_rfc3339(text);
    if (!parsed)
        return std::nullopt;
    return *parsed;
}

void write_marker(const std::filesystem::path& file, const Timestamp& now)
{
    // For "last-start" the staged file is "last-start.new".
    const std::filesystem::path staged = file.string() + ".new";
    const std::string text = now.to_json_text() + "\n";
    int error = 0;
    {
        // The inner block closes the descriptor before the rename.
        const UniqueFd fd(::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) {
            error = errno;
        } else {
            // write_all's error value is 0 when every byte was written.
            error = write_all(fd.get(), text).value();
        }
    }
    if (error == 0 && ::rename(staged.c_str(), file.c_str()) != 0)
        error = errno;
    // Any failure removes the staged file and leaves the old marker in place.
    if (error != 0) {
        log::warn(kTarget, "could not record this run's start in {}: {}", file.string(), os_text(error));
        ::unlink(staged.c_str());
    }
}

} // namespace

std::optional<Timestamp> swap_run_marker(const std::filesystem::path& folder, const Timestamp& now)
{
    const std::filesystem::path file = folder / kRunMarkerFileName;
    // Read before writing, so the value returned is the previous run's.
    const std::optional<Timestamp> previous = read_marker(file);
    write_marker(file, now);
    return previous;
}

} // namespace reelmint::app
