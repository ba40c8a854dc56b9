#include "core/output_path.hpp"

#include "core/utf8.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace reelmint {
namespace {

constexpr std::string_view kPartialPrefix = ".reelmint-";
constexpr std::string_view kPartialInfix = ".part";

// Anything at the name takes it, a link too (whether or not it leads anywhere): an output is never written through
// a link.
bool exists_here(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0;
}

bool taken(const std::string& path, const PathReserved& reserved)
{
    return exists_here(path) || (reserved && reserved(path));
}

struct Parts {
    std::string folder; // empty: a bare name, candidates stay relative to the current folder
    std::string stem;
    std::string extension;
};

Parts split(std::string_view path)
{
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.ends_with('/'))
        trimmed.remove_suffix(1);
    Parts parts;
    std::string_view name = trimmed;
    if (const std::size_t slash = trimmed.rfind('/'); slash != std::string_view::npos) {
        name = trimmed.substr(slash + 1);
        parts.folder = std::string(slash == 0 ? std::string_view("/") : trimmed.substr(0, slash));
    }
    // ".." and "." name no file; "/" has no name at all.
    if (name == ".." || name == "." || name == "/")
        name = {};
    const std::size_t dot = name.rfind('.');
    // A name whose only dot leads it (".clip") is all stem.
    if (dot == std::string_view::npos || dot == 0) {
        parts.stem = utf8_lossy(name);
    } else {
        parts.stem = utf8_lossy(name.substr(0, dot));
        parts.extension = utf8_lossy(name.substr(dot + 1));
    }
    return parts;
}

// `stem` cut at a character boundary so that it and `tail` together take at most kMaxFileNameBytes bytes. The
// stem is valid UTF-8 (split made it so): a cut never lands on a continuation byte. Its last "_" part stays whole
// when there is room for it: that is what the name was made for, and the source's own name before it is what a
// reader can spare.
std::string fitted(std::string_view stem, std::string_view tail)
{
    if (stem.size() + tail.size() <= kMaxFileNameBytes || tail.size() >= kMaxFileNameBytes)
        return std::string(stem) + std::string(tail);
    std::string_view head = stem;
    std::string_view kept;
    if (const std::size_t underscore = stem.rfind('_'); underscore != std::string_view::npos && underscore > 0
        && stem.size() - underscore + tail.size() < kMaxFileNameBytes) {
        head = stem.substr(0, underscore);
        kept = stem.substr(underscore);
    }
    std::size_t keep = kMaxFileNameBytes - tail.size() - kept.size();
    while (keep > 0 && (static_cast<unsigned char>(head[keep]) & 0xC0U) == 0x80U)
        --keep;
    return std::string(head.substr(0, keep)) + std::string(kept) + std::string(tail);
}

std::string in_folder(const Parts& parts, std::string name)
{
    if (parts.folder.empty())
        return name;
    if (parts.folder == "/")
        return "/" + name;
    return parts.folder + "/" + name;
}

std::string name_of(std::string_view path)
{
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.ends_with('/'))
        trimmed.remove_suffix(1);
    const std::size_t slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

} // namespace

std::string fit_file_name(std::string_view path)
{
    if (name_of(path).size() <= kMaxFileNameBytes)
        return std::string(path);
    const Parts parts = split(path);
    return in_folder(parts, fitted(parts.stem, parts.extension.empty() ? "" : "." + parts.extension));
}

std::string unique_output_path(std::string_view path, const PathReserved& reserved)
{
    const std::string first = fit_file_name(path);
    if (!taken(first, reserved))
        return first;
    const Parts parts = split(path);
    for (int n = 2; n <= 999; ++n) {
        const std::string tail
            = parts.extension.empty() ? fmt::format("_{}", n) : fmt::format("_{}.{}", n, parts.extension);
        std::string candidate = in_folder(parts, fitted(parts.stem, tail));
        if (!taken(candidate, reserved))
            return candidate;
    }
    return std::string(path);
}

namespace {

std::error_code error_of(int code)
{
    return { code, std::system_category() };
}

bool is_regular_file_here(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Moves `from` to `to` only where nothing is at `to`, deciding both in one step; 0, or the errno (EEXIST when
// something is there).
int move_without_replacing(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // A file system that cannot rename without replacing (NFS): a link is made only where no name is.
    if (::link(from, to) == 0) {
        (void)::unlink(from);
        return 0;
    }
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // Neither (some FUSE file systems): a look just before the move is the best such a file system allows.
    if (exists_here(to))
        return EEXIST;
    return ::rename(from, to) == 0 ? 0 : errno;
}

// Every name is tried at most this often: each failed try means something appeared at a name just picked.
constexpr int kPlaceAttempts = 1000;

} // namespace

std::filesystem::path partial_output_path(const std::filesystem::path& final_path, std::string_view id)
{
    return final_path.parent_path()
        / (std::string(kPartialPrefix) + std::string(id) + std::string(kPartialInfix)
            + final_path.extension().string());
}

bool is_partial_output_name(std::string_view file_name, std::string_view id)
{
    const std::string start = std::string(kPartialPrefix) + std::string(id) + std::string(kPartialInfix);
    return file_name.starts_with(start) && (file_name.size() == start.size() || file_name[start.size()] == '.');
}

bool is_partial_output_name(std::string_view file_name)
{
    if (!file_name.starts_with(kPartialPrefix))
        return false;
    const std::size_t infix = file_name.find(kPartialInfix, kPartialPrefix.size());
    return infix != std::string_view::npos && infix > kPartialPrefix.size()
        && is_partial_output_name(file_name, file_name.substr(kPartialPrefix.size(), infix - kPartialPrefix.size()));
}

Result<std::string> place_output(
    const std::filesystem::path& partial, std::string_view final_path, Replace replace, const PathReserved& reserved)
{
    const std::string asked = fit_file_name(final_path);
    std::string target = asked;
    for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
        const int failed = move_without_replacing(partial.c_str(), target.c_str());
        if (failed == 0)
            return target;
        if (failed != EEXIST)
            return Unexpected(app_error_from_io(error_of(failed), "cannot write", target));
        // The rename replaces the entry, never writes into it: a link that appears after the look below is
        // replaced as a name, and what it leads to stays as it is.
        if (replace == Replace::RegularFile && target == asked && is_regular_file_here(target)) {
            if (::rename(partial.c_str(), target.c_str()) == 0)
                return target;
            return Unexpected(app_error_from_io(error_of(errno), "cannot write", target));
        }
        target = unique_output_path(final_path, reserved);
        // Every numbered name is taken too.
        if (target == final_path && exists_here(target))
            break;
    }
    return Unexpected(app_error_from_io(error_of(EEXIST), "cannot write", final_path));
}

AppError naming_final_path(AppError error, const std::filesystem::path& partial, std::string_view final_path)
{
    const std::string from = partial.filename().string();
    const std::string to = std::filesystem::path(final_path).filename().string();
    const auto renamed = [&](std::string text) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    if (const auto* failed = error.get<err::FfmpegFailed>())
        return err::FfmpegFailed { failed->code, renamed(failed->stderr_tail) };
    if (const auto* io = error.get<err::Io>())
        return err::Io { renamed(io->text) };
    return error;
}

} // namespace reelmint
