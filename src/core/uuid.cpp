#include "core/uuid.hpp"

#include "core/hex.hpp"

#include <uuid/uuid.h>

#include <optional>
#include <vector>

namespace reelmint {

namespace {

std::string invalid_character(std::string_view text, std::size_t index)
{
    return "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `"
        + std::string(1, text[index]) + "` at " + std::to_string(index + 1);
}

} // namespace

Uuid Uuid::random()
{
    std::array<std::uint8_t, 16> bytes {};
    uuid_generate_random(bytes.data());
    return Uuid(bytes);
}

namespace {

// The canonical form, 8-4-4-4-12 hex digits in either case: how every id is stored and sent. Read directly; any
// other text goes through the general reader, which also words the failures.
// Each byte's hex value, or 0xFF for a byte that is no hex digit: one look-up per digit (lists read ids by the
// thousand).
// Where each byte's two digits stand in the hyphenated form.
constexpr std::array<std::size_t, 16> kDigitPairs = { 0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34 };

// The two lower-case hex digits of each byte value.
constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
    constexpr std::string_view kHex = "0123456789abcdef";
    std::array<std::array<char, 2>, 256> pairs {};
    for (std::size_t b = 0; b < pairs.size(); ++b)
        pairs[b] = { kHex[b >> 4], kHex[b & 0xF] };
    return pairs;
}();

constexpr std::array<std::uint8_t, 256> kHexDigitValues = [] {
    std::array<std::uint8_t, 256> values {};
    for (std::size_t c = 0; c < values.size(); ++c) {
        const int v = hex_value(static_cast<char>(c));
        values[c] = v < 0 ? std::uint8_t { 0xFF } : static_cast<std::uint8_t>(v);
    }
    return values;
}();

std::optional<Uuid> parse_hyphenated(std::string_view text)
{
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes {};
    std::uint8_t invalid = 0; // the high bits of every value looked up: set when any was no digit
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t high = kHexDigitValues[static_cast<unsigned char>(text[kDigitPairs[i]])];
        const std::uint8_t low = kHexDigitValues[static_cast<unsigned char>(text[kDigitPairs[i] + 1])];
        invalid |= static_cast<std::uint8_t>(high | low);
        bytes[i] = static_cast<std::uint8_t>(high << 4 | (low & 0x0F));
    }
    if ((invalid & 0xF0) != 0)
        return std::nullopt;
    return Uuid(bytes);
}

} // namespace

std::expected<Uuid, std::string> Uuid::parse(std::string_view text)
{
    if (auto canonical = parse_hyphenated(text))
        return *canonical;

    std::string_view body = text;
    std::size_t offset = 0; // where `body` starts in `text`, for positions in messages
    bool must_hyphenate = false;
    constexpr std::string_view kUrn = "urn:uuid:";
    if (body.starts_with(kUrn)) {
        body.remove_prefix(kUrn.size());
        offset = kUrn.size();
        must_hyphenate = true;
    } else if (body.starts_with('{')) {
        if (!body.ends_with('}') || body.size() < 2)
            return std::unexpected("invalid format: a UUID in braces must end with `}`");
        body = body.substr(1, body.size() - 2);
        offset = 1;
        must_hyphenate = true;
    }

    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '-' && hex_value(body[i]) < 0)
            return std::unexpected(invalid_character(text, offset + i));
    }

    std::vector<std::string_view> groups;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dash = body.find('-', start);
        groups.push_back(body.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos)
            break;
        start = dash + 1;
    }

    if (groups.size() == 1) {
        if (must_hyphenate)
            return std::unexpected("invalid format: expected the hyphenated form 8-4-4-4-12 after the prefix");
        if (body.size() != 32)
            return std::unexpected(
                "invalid length: expected 32 hexadecimal digits, found " + std::to_string(body.size()));
    } else {
        if (groups.size() != 5)
            return std::unexpected("invalid group count: expected 5, found " + std::to_string(groups.size()));
        static constexpr std::size_t kLengths[] = { 8, 4, 4, 4, 12 };
        for (std::size_t g = 0; g < 5; ++g) {
            if (groups[g].size() != kLengths[g])
                return std::unexpected("invalid group length in group " + std::to_string(g + 1) + ": expected "
                    + std::to_string(kLengths[g]) + ", found " + std::to_string(groups[g].size()));
        }
    }

    std::array<std::uint8_t, 16> bytes {};
    std::size_t n = 0;
    for (const char c : body) {
        if (c == '-')
            continue;
        const auto nibble = static_cast<std::uint8_t>(hex_value(c));
        bytes[n / 2] = static_cast<std::uint8_t>(n % 2 == 0 ? nibble << 4 : bytes[n / 2] | nibble);
        ++n;
    }
    return Uuid(bytes);
}

std::array<char, 36> Uuid::text() const noexcept
{
    std::array<char, 36> out {};
    out[8] = out[13] = out[18] = out[23] = '-';
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        const std::array<char, 2>& pair = kHexPairs[m_bytes[i]];
        out[kDigitPairs[i]] = pair[0];
        out[kDigitPairs[i] + 1] = pair[1];
    }
    return out;
}

std::string Uuid::to_string() const
{
    const std::array<char, 36> chars = text();
    return std::string(chars.data(), chars.size());
}

} // namespace reelmint
