/*
 * Trims ASCII white space and reads unsigned decimals and floating-point numbers from tool output,
 * each reader giving nothing rather than a partial or out-of-range value.
 */
#include "ffmpeg/text.hpp"

#include <charconv>

namespace reelmint::ffmpeg {

namespace {

bool is_ascii_space(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

template <typename T> std::optional<T> parse_float(std::string_view text) noexcept
{
    // std::from_chars takes no leading "+", so one is dropped here; "+-1" and "++1" keep theirs
    // and fail, and a lone "+" stays and fails too.
    if (text.size() >= 2 && text.front() == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    T value {};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // A value beyond the type's range counts as unreadable too.
    if (ptr != end || ec != std::errc())
        return std::nullopt;
    return value;
}

} // namespace

std::string_view trim(std::string_view text) noexcept
{
    // Text that is all white space gives an empty view.
    while (!text.empty() && is_ascii_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) noexcept
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying: with value 1844674407370955161, digit 5 gives exactly
        // UINT64_MAX and passes, while digit 6 would go past it and gives nothing.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<double> parse_f64(std::string_view text) noexcept
{
    return parse_float<double>(text);
}
std::optional<float> parse_f32(std::string_view text) noexcept
{
    return parse_float<float>(text);
}

} // namespace reelmint::ffmpeg
