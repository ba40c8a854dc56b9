#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace reelmint::commands {

// Whether a candidate output path is already spoken for by something other than the file system (the outputs of
// jobs that have not finished yet).
using PathReserved = std::function<bool(std::string_view path)>;

// `path` itself when nothing is there and it is not reserved; else the first free of "{stem}_{n}.{ext}" (or
// "{stem}_{n}" without an extension) for n = 2..999 in the same folder; `path` again when all of those are taken.
[[nodiscard]] std::string unique_output_path(std::string_view path, const PathReserved& reserved = {});

} // namespace reelmint::commands
