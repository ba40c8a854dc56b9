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

} // namespace

std::string unique_output_path(std::string_view path, const PathReserved& reserved)
{
    const std::string original(path);
    if (!taken(original, reserved))
        return original;
    const Parts parts = split(path);
    for (int n = 2; n <= 999; ++n) {
        std::string name = parts.extension.empty() ? fmt::format("{}_{}", parts.stem, n)
                                                   : fmt::format("{}_{}.{}", parts.stem, n, parts.extension);
        std::string candidate;
        if (parts.folder.empty())
            candidate = std::move(name);
        else if (parts.folder == "/")
            candidate = "/" + name;
        else
            candidate = parts.folder + "/" + name;
        if (!taken(candidate, reserved))
            return candidate;
    }
    return original;
}

} // namespace reelmint::commands
