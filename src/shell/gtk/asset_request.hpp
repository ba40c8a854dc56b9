#pragma once

// The pure half of the asset scheme: which file a URL names, and which bytes of it a Range header asks for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace reelmint::shell::gtk {

// The absolute path an "asset://localhost/<percent-encoded path>" URL names, percent-decoded; nullopt for another
// host, a malformed escape, an encoded NUL or a path that is not absolute.
[[nodiscard]] std::optional<std::string> asset_url_path(std::string_view uri);

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0; // inclusive
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};
struct WholeFile {
    friend bool operator==(const WholeFile&, const WholeFile&) = default;
};
struct Unsatisfiable {
    friend bool operator==(const Unsatisfiable&, const Unsatisfiable&) = default;
};
using RangeAnswer = std::variant<WholeFile, ByteRange, Unsatisfiable>;

// What to send for a Range header value (nullopt: none) on a file of `size` bytes. One range of bytes is honoured
// ("a-b", "a-", "-n"); a header we do not understand, or several ranges, gets the whole file as HTTP allows.
[[nodiscard]] RangeAnswer answer_range(std::optional<std::string_view> header, std::uint64_t size);

} // namespace reelmint::shell::gtk
