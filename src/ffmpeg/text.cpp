#include "ffmpeg/text.hpp"

#include "core/error.hpp"

#include <charconv>

namespace reelmint::ffmpeg {

namespace {

// Length of the valid UTF-8 sequence starting at `i`, or 0 when none; `invalid_len` receives the length of the
// maximal prefix that could have started a valid sequence (at least 1), which one U+FFFD then replaces.
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& invalid_len) noexcept
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    invalid_len = 1;
    if (b0 < 0x80)
        return 1;
    std::size_t need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return 0;
        const unsigned char b = byte(i + k);
        const unsigned char min = k == 1 ? lo : static_cast<unsigned char>(0x80);
        const unsigned char max = k == 1 ? hi : static_cast<unsigned char>(0xBF);
        if (b < min || b > max)
            return 0;
        invalid_len = k + 1;
    }
    return need + 1;
}

bool is_ascii_space(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

template <typename T> std::optional<T> parse_float(std::string_view text) noexcept
{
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

bool is_valid_utf8(std::string_view bytes) noexcept
{
    std::size_t invalid_len = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = valid_sequence(bytes, i, invalid_len);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t invalid_len = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = valid_sequence(bytes, i, invalid_len);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += invalid_len;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string_view trim(std::string_view text) noexcept
{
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

std::string system_error_text(std::error_code ec)
{
    const AppError e = app_error_from_io(ec);
    if (const auto* io = e.get<err::Io>())
        return io->text;
    return ec.message();
}

} // namespace reelmint::ffmpeg
