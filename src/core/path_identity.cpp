/*
 * Decides whether two path texts name one file, to keep an output from being written over its
 * source. path_identity pairs an absolute, lexically normalised form with the device and inode
 * when a file is there. same_file treats either match as the same file.
 */
#include "core/path_identity.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace reelmint {

namespace fs = std::filesystem;

PathIdentity path_identity(std::string_view path)
{
    PathIdentity id;
    fs::path p { std::string(path) };
    std::error_code ec;
    if (p.is_relative()) {
        if (fs::path absolute = fs::absolute(p, ec); !ec)
            p = std::move(absolute);
    }
    std::string normal = p.lexically_normal().native();
    while (normal.size() > 1 && normal.ends_with('/'))
        normal.pop_back();
    id.normal = std::move(normal);

    struct stat st { };
    // stat gets the original text, not the normal form, so a link followed by ".." resolves as the
    // kernel resolves it.
    if (::stat(std::string(path).c_str(), &st) == 0)
        id.file = std::pair { st.st_dev, st.st_ino };
    return id;
}

bool same_file(const PathIdentity& a, const PathIdentity& b) noexcept
{
    return a.normal == b.normal || (a.file && b.file && *a.file == *b.file);
}

Result<void> refuse_writing_over_source(std::string_view output, std::string_view source)
{
    if (same_file(path_identity(output), path_identity(source)))
        return Unexpected(err::InvalidConfig { "output path is the source file" });
    return {};
}

} // namespace reelmint
