#pragma once

// What a source file was when the user added it: where it really lies (its path with every link resolved), which
// file it is there (device and inode) and what it held (size and modification time). The program keeps it with
// the video and compares the file against it before using it, so a file put in its place later (a link to another
// file, another video under the same name, an edit) is noticed instead of being read as the file the user added,
// in this run or in a later one.

#include "core/error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace reelmint {

struct SourceIdentity {
    std::string resolved_path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size_bytes = 0;
    std::int64_t modified_ns = 0; // since the epoch
    bool operator==(const SourceIdentity&) const = default;
};

// The identity of the file `path` names now (links followed); nothing when no file is there.
[[nodiscard]] std::optional<SourceIdentity> source_identity(std::string_view path);

// Whether the file at `path` is still the one `recorded` describes. Nothing recorded (a video stored before the
// program kept this) passes, and so does a file that is gone (reading it fails on its own); one that is another
// file or holds something else now is an Io error saying so and what to do.
[[nodiscard]] Result<void> check_source_unchanged(std::string_view path, const std::optional<SourceIdentity>& recorded);

// {"resolvedPath","device","inode","sizeBytes","modifiedNs"}, for the database column.
[[nodiscard]] std::string write_source_identity(const SourceIdentity& identity);
[[nodiscard]] std::expected<SourceIdentity, std::string> read_source_identity(std::string_view text);

} // namespace reelmint
