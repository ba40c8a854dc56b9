#include "app/asset_scope.hpp"

#include "db/repository.hpp"

#include <algorithm>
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
    const std::string base = std::string(buffer.data()) + "/";
    return resolved.native().starts_with(base);
}

} // namespace

bool asset_in_scope(
    const commands::AppState& state, const std::filesystem::path& requested, const std::filesystem::path& resolved)
{
    if (inside(state.thumbnails_dir, resolved) || inside(state.previews_dir, resolved))
        return true;
    auto videos = db::fetch_videos(state.pool);
    if (!videos)
        return false;
    return std::ranges::any_of(*videos, [&](const model::Video& video) {
        return video.source_path == requested.native() || video.source_path == resolved.native();
    });
}

} // namespace reelmint::app
