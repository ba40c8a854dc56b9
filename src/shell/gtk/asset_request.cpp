#include "shell/gtk/asset_request.hpp"

#include "core/hex.hpp"
#include "shell/gtk/app_context.hpp"

#include <charconv>
#include <limits>

namespace reelmint::shell::gtk {
namespace {

// A run of digits; one too large for 64 bits still names a position past the end of any file, so it saturates.
std::optional<std::uint64_t> parse_number(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size())
        return std::nullopt;
    if (ec == std::errc::result_out_of_range)
        return std::numeric_limits<std::uint64_t>::max();
    if (ec != std::errc())
        return std::nullopt;
    return value;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != prefix[i])
            return false;
    }
    return true;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<std::string> asset_url_path(std::string_view uri)
{
    if (!uri.starts_with(kAssetPrefix))
        return std::nullopt;
    std::string_view encoded = uri.substr(kAssetPrefix.size());
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            path += encoded[i];
            continue;
        }
        if (i + 2 >= encoded.size())
            return std::nullopt;
        const int high = hex_value(encoded[i + 1]);
        const int low = hex_value(encoded[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '\0')
            return std::nullopt;
        path += byte;
        i += 2;
    }
    // The page encodes the whole path, its leading slash included; a URL written with plain slashes names the same
    // file.
    if (!path.starts_with('/'))
        path.insert(path.begin(), '/');
    while (path.starts_with("//"))
        path.erase(path.begin());
    return path;
}

RangeAnswer answer_range(std::optional<std::string_view> header, std::uint64_t size)
{
    if (!header)
        return WholeFile {};
    std::string_view value = trim(*header);
    // The range unit is case-insensitive ("Bytes=" is the same unit).
    if (!starts_with_ignoring_case(value, "bytes="))
        return WholeFile {};
    value = trim(value.substr(6));
    if (value.find(',') != std::string_view::npos)
        return WholeFile {};
    const std::size_t dash = value.find('-');
    if (dash == std::string_view::npos)
        return WholeFile {};
    const std::string_view first_text = trim(value.substr(0, dash));
    const std::string_view last_text = trim(value.substr(dash + 1));
    if (first_text.empty()) {
        const auto suffix = parse_number(last_text);
        if (!suffix)
            return WholeFile {};
        if (*suffix == 0 || size == 0)
            return Unsatisfiable {};
        return ByteRange { *suffix >= size ? 0 : size - *suffix, size - 1 };
    }
    const auto first = parse_number(first_text);
    if (!first)
        return WholeFile {};
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!last_text.empty()) {
        const auto given = parse_number(last_text);
        if (!given || *given < *first)
            return WholeFile {};
        last = std::min(last, *given);
    }
    if (*first >= size)
        return Unsatisfiable {};
    return ByteRange { *first, last };
}

} // namespace reelmint::shell::gtk
