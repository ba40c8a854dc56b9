/*
 * Parses semantic version text into a Version and orders two Versions by precedence. parse_version
 * strips an optional "v", checks and then drops build metadata, splits off the pre-release, and
 * reads the three core parts with read_number. compare_versions compares the core numbers and then
 * the pre-release identifiers, using compare_identifiers for each pair. Parsing refuses leading
 * zeros in numeric parts, and the comparison relies on that when it ranks digit runs by their
 * length.
 */
#include "shell/updater/version.hpp"

#include <algorithm>
#include <charconv>

namespace reelmint::shell::updater {

namespace {

bool all_digits(std::string_view s)
{
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part: digits, no leading zero unless it is "0", within 64 bits.
std::optional<std::uint64_t> read_number(std::string_view s)
{
    // "0" and "7" pass, "07" fails; an empty string fails through all_digits.
    if (!all_digits(s) || (s.size() > 1 && s.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // A digit run too big for 64 bits, such as "18446744073709551616", makes from_chars report
    // result_out_of_range, so it is rejected rather than wrapped.
    if (ec != std::errc {} || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

bool valid_identifier(std::string_view s)
{
    return !s.empty() && std::ranges::all_of(s, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Always yields at least one part: "" gives one empty part, and "a..b" or "a." give empty parts,
// which the callers' identifier checks then reject.
std::vector<std::string_view> split(std::string_view s, char sep)
{
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        s.remove_prefix(at + 1);
    }
}

// Numeric identifiers are ranked by length, then by text: "10" against "9" is 2 > 1, so greater.
// This holds only because parsing refuses leading zeros.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b)
{
    const bool a_numeric = all_digits(a);
    const bool b_numeric = all_digits(b);
    if (a_numeric && b_numeric) {
        // Compared as numbers without a 64-bit limit: a longer digit run (no leading zeros) is larger.
        if (a.size() != b.size())
            return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    // A numeric identifier sorts before an alphanumeric one, so "2" < "beta".
    if (a_numeric != b_numeric)
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

} // namespace

std::optional<Version> parse_version(std::string_view text)
{
    if (text.starts_with('v'))
        text.remove_prefix(1);
    // The first '+' starts build metadata. "1.0.0+" leaves one empty identifier, which fails.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        for (std::string_view id : split(text.substr(plus + 1), '.')) {
            if (!valid_identifier(id))
                return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    std::string_view pre;
    // The first '-' left after the build is removed starts the pre-release, so later dashes stay
    // inside identifiers: "1.0.0-rc-1" gives the single identifier "rc-1".
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        text = text.substr(0, dash);
        if (pre.empty())
            return std::nullopt;
    }
    const auto core = split(text, '.');
    if (core.size() != 3)
        return std::nullopt;
    Version v;
    const auto major = read_number(core[0]);
    const auto minor = read_number(core[1]);
    const auto patch = read_number(core[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    if (!pre.empty()) {
        for (std::string_view id : split(pre, '.')) {
            if (!valid_identifier(id) || (all_digits(id) && id.size() > 1 && id.front() == '0'))
                return std::nullopt;
            v.pre_release.emplace_back(id);
        }
    }
    return v;
}

std::strong_ordering compare_versions(const Version& a, const Version& b)
{
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    // A release outranks its own pre-releases: 1.0.0 > 1.0.0-rc.1.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        if (a.pre_release.empty() && b.pre_release.empty())
            return std::strong_ordering::equal;
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (auto c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0)
            return c;
    }
    // When every shared identifier is equal, the shorter list is less: 1.0.0-alpha < 1.0.0-alpha.1
    // because 1 < 2.
    return a.pre_release.size() <=> b.pre_release.size();
}

} // namespace reelmint::shell::updater
