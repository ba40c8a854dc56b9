#include "commands/output_path.hpp"

#include "core/utf8.hpp"

#include <fmt/format.h>

#include <string>
#include <sys/stat.h>

namespace reelmint::commands {
namespace {

bool taken(const std::string& path, const PathReserved& reserved)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) == 0)
        return true;
    return reserved && reserved(path);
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
// stem is valid UTF-8 (split made it so): a cut never lands on a continuation byte.
std::string fitted(std::string_view stem, std::string_view tail)
{
    if (stem.size() + tail.size() <= kMaxFileNameBytes || tail.size() >= kMaxFileNameBytes)
        return std::string(stem) + std::string(tail);
    std::size_t keep = kMaxFileNameBytes - tail.size();
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0U) == 0x80U)
        --keep;
    return std::string(stem.substr(0, keep)) + std::string(tail);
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

} // namespace reelmint::commands
