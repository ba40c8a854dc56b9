#pragma once

#include <string>
#include <string_view>

namespace reelmint::ffmpeg {

// How a path from outside (a source file, an output chosen on the page) is handed to ffmpeg or ffprobe so that
// it can only ever mean that file: a relative path gains "./" in front, because "-x.mp4" would be read as an
// option and "concat:a|b", "pipe:1" or "http:x.mp4" as a protocol. Absolute paths are passed unchanged, and so
// are relative ones that already begin with "./" or "../".
[[nodiscard]] std::string ffmpeg_path_arg(std::string_view path);

} // namespace reelmint::ffmpeg
