/*
 * Checks and repairs UTF-8 with one byte-level reader. utf8_sequence_length classifies the
 * sequence at an index. is_valid_utf8 walks the text with it, skipping eight-byte runs that are
 * all ASCII. utf8_lossy copies each well-formed sequence and puts U+FFFD in place of each
 * ill-formed prefix.
 */
#include "core/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace reelmint {

namespace {

// Whether the eight bytes at `p` are all ASCII (no high bit set).
bool is_ascii_word(const char* p) noexcept
{
    // memcpy reads bytes that may be unaligned without breaking alignment or aliasing rules.
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

} // namespace

std::ptrdiff_t utf8_sequence_length(std::string_view text, std::size_t i) noexcept
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80)
        return 1;

    // lo and hi bound only the first continuation byte; later ones always take 0x80..0xBF. For
    // example, E0 must be followed by A0..BF, so E0 80 80 is rejected at k = 1 as a one-byte
    // prefix.
    std::size_t need = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0)
            lo = 0xA0; // overlong
        else if (lead == 0xED)
            hi = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0)
            lo = 0x90; // overlong
        else if (lead == 0xF4)
            hi = 0x8F; // past U+10FFFF
    } else {
        // C0, C1, F5..FF and a stray continuation byte (80..BF) start no sequence, so they form a
        // one-byte ill-formed prefix.
        return -1;
    }

    std::size_t k = 1;
    for (; k <= need; ++k) {
        // Running out of text after k-1 good continuation bytes gives -k. For "\xE2\x82", the
        // check at k = 2 returns -2, so both bytes become one U+FFFD.
        if (i + k >= text.size())
            return -static_cast<std::ptrdiff_t>(k);
        const std::uint8_t b = byte(i + k);
        const std::uint8_t min = k == 1 ? lo : std::uint8_t { 0x80 };
        const std::uint8_t max = k == 1 ? hi : std::uint8_t { 0xBF };
        if (b < min || b > max)
            return -static_cast<std::ptrdiff_t>(k);
    }
    // After the loop, k is need + 1, which is the whole sequence length.
    return static_cast<std::ptrdiff_t>(k);
}

bool is_valid_utf8(std::string_view text) noexcept
{
    for (std::size_t i = 0; i < text.size();) {
        // Text is mostly ASCII, which is checked a word at a time.
        if (text.size() - i >= sizeof(std::uint64_t) && is_ascii_word(text.data() + i)) {
            i += sizeof(std::uint64_t);
            continue;
        }
        const std::ptrdiff_t n = utf8_sequence_length(text, i);
        if (n < 0)
            return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

std::string utf8_lossy(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::ptrdiff_t n = utf8_sequence_length(text, i);
        if (n > 0) {
            out.append(text.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            out.append("\xEF\xBF\xBD");
            // n is at least -1 here, so this always advances and the loop ends.
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

} // namespace reelmint
