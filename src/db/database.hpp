#pragma once

#include "core/error.hpp"
#include "db/builtin_presets.hpp"
#include "db/pool.hpp"

#include <filesystem>

namespace reelmint::db {

// The file name of the database inside the application data folder.
inline constexpr std::string_view kDatabaseFileName = "reelmint.db";

// Creates the file's folder when missing (failure: `Io`), opens the pool on the file at exactly `path`
// (failure: `Database`), and applies every pending migration (failure: `Database` beginning "migration: ").
[[nodiscard]] Result<Pool> open_database(const std::filesystem::path& path);

} // namespace reelmint::db
