#include "ffmpeg/path_arg.hpp"

namespace reelmint::ffmpeg {

std::string ffmpeg_path_arg(std::string_view path)
{
    // A path starting with "/" or "./" has no scheme the tools could match (a scheme ends at the first
    // character outside [A-Za-z0-9+.-], which "/" is) and cannot start with "-".
    if (path.empty() || path.starts_with('/') || path.starts_with("./") || path.starts_with("../"))
        return std::string(path);
    std::string out;
    out.reserve(path.size() + 2);
    out += "./";
    out += path;
    return out;
}

} // namespace reelmint::ffmpeg
