#pragma once

// Where an output file goes and how it gets there, the same for a conversion and a Tools action: a name nothing
// holds yet, a hidden name beside it that the tool writes, and a move into place once the file is whole that never
// replaces what appeared at the name meanwhile. The tool never opens the final name, so a link placed there is
// never followed and a file there never truncated.

#include "core/error.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace reelmint {

// Whether a candidate output path is already spoken for by something other than the file system (the outputs of
// jobs that have not finished yet).
using PathReserved = std::function<bool(std::string_view path)>;

// The longest file name, in bytes, that the file systems we write to take (NAME_MAX).
inline constexpr std::size_t kMaxFileNameBytes = 255;

// `path` as it is when its file name fits kMaxFileNameBytes; else with the name's stem shortened at a character
// boundary (never inside a UTF-8 sequence) so that stem and extension fit. The stem's last "_" part (what the name
// was made for: "_converted", "_discord", "_2x") stays whole where it can; the cut goes into what stands before it.
[[nodiscard]] std::string fit_file_name(std::string_view path);

// fit_file_name(path) when nothing is there (not even a link, a dangling one included) and it is not reserved;
// else the first free of "{stem}_{n}.{ext}" (or "{stem}_{n}" without an extension) for n = 2..999 in the same
// folder, shortened as fit_file_name does where the number would make the name too long; `path` again when all of
// those are taken.
[[nodiscard]] std::string unique_output_path(std::string_view path, const PathReserved& reserved = {});

// The hidden name in `final_path`'s folder under which the output with this id is written until it is whole. It
// keeps the final extension: ffmpeg picks the format by it.
[[nodiscard]] std::filesystem::path partial_output_path(const std::filesystem::path& final_path, std::string_view id);
// Whether `file_name` is a partial output name made for this id; without an id, for any.
[[nodiscard]] bool is_partial_output_name(std::string_view file_name, std::string_view id);
[[nodiscard]] bool is_partial_output_name(std::string_view file_name);

// What a finished output may take the place of at its name.
enum class Replace {
    Nothing,
    // A regular file (never a link or a folder): the earlier output of the job that runs again.
    RegularFile,
};

// Moves the whole file `partial` to `final_path`, or, when something is there that `replace` does not allow, to
// the first free name of unique_output_path. Whether the name is free is decided in the same step as the move, so
// nothing that appears at a name meanwhile is replaced. Answers the path the file now has; Io naming the final
// path when no move is possible.
[[nodiscard]] Result<std::string> place_output(const std::filesystem::path& partial, std::string_view final_path,
    Replace replace = Replace::Nothing, const PathReserved& reserved = {});

// `error` with the partial output's path written as the final path: ffmpeg names the file it writes, and the
// person reading the failure knows only the name they chose.
[[nodiscard]] AppError naming_final_path(
    AppError error, const std::filesystem::path& partial, std::string_view final_path);

} // namespace reelmint
