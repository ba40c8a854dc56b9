#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace reelmint {

// A timestamp's text in a fixed buffer: formed without allocating, for writers that copy it on at once.
struct TimeText {
    std::array<char, 48> chars {}; // the longest form: a 12-digit negative year, nine fraction digits, "+00:00"
    std::size_t size = 0;
    [[nodiscard]] std::string_view view() const noexcept { return { chars.data(), size }; }
};

// A UTC instant with nanosecond precision.
struct Timestamp {
    std::int64_t seconds = 0; // since 1970-01-01T00:00:00Z
    std::uint32_t nanos = 0; // 0..999'999'999

    [[nodiscard]] static Timestamp now();
    // RFC 3339 with any offset ("Z", "z", "+hh:mm", "-hh:mm"), converted to UTC.
    [[nodiscard]] static std::expected<Timestamp, std::string> parse_rfc3339(std::string_view text);

    // "2024-05-01T10:00:00.123Z": fraction of 3, 6 or 9 digits only when not zero.
    [[nodiscard]] std::string to_json_text() const;
    [[nodiscard]] TimeText json_text() const;
    // The same with "+00:00" in place of "Z": the form stored in database columns, ordered by text.
    [[nodiscard]] std::string to_db_text() const;

    friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

} // namespace reelmint
