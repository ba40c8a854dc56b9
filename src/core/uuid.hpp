#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace reelmint {

class Uuid {
public:
    Uuid() = default;
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) noexcept
        : m_bytes(bytes)
    {
    }

    // A random (version 4) UUID.
    [[nodiscard]] static Uuid random();
    // Accepts 32 hex digits (either case) bare, hyphenated 8-4-4-4-12, hyphenated in braces, or after "urn:uuid:".
    // The failure text describes what was wrong.
    [[nodiscard]] static std::expected<Uuid, std::string> parse(std::string_view text);

    // Lower-case hyphenated, 36 characters.
    [[nodiscard]] std::string to_string() const;
    // The same text in a fixed buffer, formed without allocating.
    [[nodiscard]] std::array<char, 36> text() const noexcept;
    [[nodiscard]] const std::array<std::uint8_t, 16>& bytes() const noexcept { return m_bytes; }

    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> m_bytes {};
};

} // namespace reelmint
