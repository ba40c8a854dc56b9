#pragma once

#include "core/error.hpp"
#include "db/pool.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace reelmint::db {

// SHA-384 digest of a migration's exact text.
using Checksum = std::array<std::uint8_t, 48>;
[[nodiscard]] Checksum sha384(std::string_view text);

struct Migration {
    std::int64_t version;
    std::string_view description;
    std::string_view sql;
    Checksum checksum;
};

// The schema migrations built into the program (the files of the migrations folder), in the order applied.
extern const std::vector<Migration> MIGRATIONS;

// Brings the database up to date: records applied migrations in schema_migrations and applies, each in its own
// transaction, those not yet recorded. Refuses a partially applied migration, a recorded version this program
// does not have, and a recorded checksum that differs from the program's text. Every failure is `Database`
// beginning "migration: ".
[[nodiscard]] Result<void> run_migrations(const Pool& pool, std::span<const Migration> migrations = MIGRATIONS);

// Whether a failure of run_migrations is a recorded version this program does not have: the database was brought
// up to date by a newer program.
[[nodiscard]] bool left_by_a_newer_program(const AppError& error);

} // namespace reelmint::db
