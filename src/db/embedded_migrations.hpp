#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace reelmint::db {

// One migration file as built into the program: its version and description come from the file name
// (<version>_<description>.sql, underscores read as spaces), its text is the file's exact bytes and its checksum
// the SHA-384 digest of those bytes.
struct EmbeddedMigration {
    std::int64_t version;
    std::string_view description;
    std::string_view sql;
    std::array<std::uint8_t, 48> checksum;
};

// In version order; generated from the migrations folder at build time.
[[nodiscard]] std::span<const EmbeddedMigration> embedded_migrations() noexcept;

} // namespace reelmint::db
