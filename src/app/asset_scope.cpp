/*
 * Decides whether a resolved file may be served: it passes when it lies under the canonical
 * thumbnails or previews folder, or when the stored video paths or job outputs hold that exact
 * path with the same device and inode.
 */
#include "app/asset_scope.hpp"

#include <array>
#include <climits>
#include <cstdlib>

namespace reelmint::app {
namespace {

bool inside(const std::filesystem::path& folder, const std::filesystem::path& resolved)
{
    std::array<char, PATH_MAX> buffer {};
    if (::realpath(folder.c_str(), buffer.data()) == nullptr)
        return false;
    // The trailing slash keeps a neighbouring folder from matching: base "/d/thumbnails/" rejects
    // "/d/thumbnails2/x".
    const std::string base = std::string(buffer.data()) + "/";
    return resolved.native().starts_with(base);
}

} // namespace

bool asset_in_scope(
    const commands::AppState& state, const std::filesystem::path& resolved, std::uint64_t device, std::uint64_t inode)
{
    if (inside(state.thumbnails_dir, resolved) || inside(state.previews_dir, resolved))
        return true;
    return state.video_paths.contains(state.pool, resolved.native(), device, inode)
        || state.job_outputs.contains(state.pool, resolved.native(), device, inode);
}

} // namespace reelmint::app
