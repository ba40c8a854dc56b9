#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace reelmint::commands {

// Whether a candidate output path is already spoken for by something other than the file system (the outputs of
// jobs that have not finished yet).
using PathReserved = std::function<bool(std::string_view path)>;

// The longest file name, in bytes, that the file systems we write to take (NAME_MAX).
inline constexpr std::size_t kMaxFileNameBytes = 255;

// `path` as it is when its file name fits kMaxFileNameBytes; else with the name's stem shortened at a character
// boundary (never inside a UTF-8 sequence) so that stem and extension fit.
[[nodiscard]] std::string fit_file_name(std::string_view path);

// fit_file_name(path) when nothing is there and it is not reserved; else the first free of "{stem}_{n}.{ext}" (or
// "{stem}_{n}" without an extension) for n = 2..999 in the same folder, the stem shortened as fit_file_name does
// where the number would make the name too long; `path` again when all of those are taken.
[[nodiscard]] std::string unique_output_path(std::string_view path, const PathReserved& reserved = {});

} // namespace reelmint::commands
