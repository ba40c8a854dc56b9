/*
 * Replaces a file on disk with new bytes so that readers see either the old file or the whole new
 * one, and finds the running program's path on Linux. Two small guards do the cleanup: Fd closes
 * its descriptor and lets the caller check what close() said, and StagedFile deletes the temporary
 * copy unless commit() was called. replace_executable declares the Fd before the StagedFile, so on
 * an early return the staged file is unlinked first and its descriptor closed after.
 */
#include "shell/updater/install.hpp"

#include "core/child_process.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

namespace reelmint::shell::updater {

namespace {

// Reads errno, so it must run straight after the failing call, before anything else can overwrite
// it.
std::error_code last_error()
{
    return { errno, std::system_category() };
}

AppError install_error(std::string_view step, const std::filesystem::path& path, std::error_code ec)
{
    return app_error_from_io(
        "could not install the update (" + std::string(step) + " " + path.string() + "): " + os_error_text(ec));
}

class Fd {
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }
    [[nodiscard]] int get() const noexcept { return m_fd; }
    // Closes now and reports what close() said: a late write failure can surface only here.
    std::error_code close()
    {
        if (m_fd < 0)
            return {};
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc == 0 ? std::error_code {} : last_error();
    }

private:
    int m_fd = -1;
};

// Removes the staged file unless it was renamed into place.
class StagedFile {
public:
    explicit StagedFile(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile()
    {
        if (!m_committed)
            ::unlink(m_path.c_str());
    }
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return m_path; }
    void commit() noexcept { m_committed = true; }

private:
    std::filesystem::path m_path;
    bool m_committed = false;
};

} // namespace

Result<std::filesystem::path> running_executable()
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return Unexpected(app_error_from_io(ec));
    return path;
}

Result<void> replace_executable(const std::filesystem::path& target, std::span<const std::uint8_t> bytes)
{
    // A bare name such as "reelmint" has an empty parent, so "." is used and the template becomes
    // "./.reelmint.update-XXXXXX".
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    // Staged in the target's own folder: rename() is atomic only within one file system.
    std::string name_template = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
    // mkostemp rewrites the trailing XXXXXX in place, so it needs a writable, nul-terminated copy
    // of the template.
    std::vector<char> buffer(name_template.begin(), name_template.end());
    buffer.push_back('\0');
    // O_CLOEXEC keeps the staged file from being inherited by any child process started meanwhile.
    Fd fd(::mkostemp(buffer.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return Unexpected(install_error("creating a file in", folder, last_error()));
    StagedFile staged(std::filesystem::path(buffer.data()));

    if (auto ec = write_all(fd.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        return Unexpected(install_error("writing", staged.path(), ec));
    if (::fchmod(fd.get(), 0755) != 0)
        return Unexpected(install_error("making executable", staged.path(), last_error()));
    // Flushed before the rename, so the target name never points at contents that are not yet on
    // disk.
    if (::fsync(fd.get()) != 0)
        return Unexpected(install_error("flushing", staged.path(), last_error()));
    if (auto ec = fd.close())
        return Unexpected(install_error("closing", staged.path(), ec));
    if (::rename(staged.path().c_str(), target.c_str()) != 0)
        return Unexpected(install_error("replacing", target, last_error()));
    // After the rename the staged path names nothing, so the destructor must not unlink it.
    staged.commit();

    // Makes the rename itself durable; the new program is already in place, so a failure here changes nothing.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

} // namespace reelmint::shell::updater
