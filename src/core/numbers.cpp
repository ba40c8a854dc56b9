/*
 * Turns floats and doubles into text in two styles, both built from the shortest digits that read
 * back exactly. decompose runs to_chars in scientific form and splits its text into sign, digit
 * string and decimal exponent. plain_digits lays those digits out in positional notation, and
 * exponent_digits in d.ddde±N form. json_form picks between the two by whether the exponent lies
 * in the caller's range and answers "null" for non-finite values. plain_form always uses
 * positional notation and spells out NaN and the infinities. Both handle zero before decompose is
 * reached, so negative zero keeps its sign.
 */
#include "core/numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace reelmint::numbers {

namespace {

// The shortest round-trip digits of a finite non-zero value: digits d1 d2 ... with the value equal to
// d1.d2d3... × 10^exponent.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// Example: 0.00125 comes out of to_chars as "1.25e-03", which gives digits "125" and exponent -3.
template <typename F> Decimal decompose(F v)
{
    char buf[64];
    // Scientific without a precision gives the shortest representation that reads back exactly.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view text(buf, ec == std::errc {} ? static_cast<std::size_t>(end - buf) : 0);
    Decimal d;
    if (!text.empty() && text.front() == '-') {
        d.negative = true;
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    const std::string_view mantissa = text.substr(0, e);
    for (char c : mantissa) {
        if (c != '.')
            d.digits.push_back(c);
    }
    if (e != std::string_view::npos) {
        std::string_view exp = text.substr(e + 1);
        // from_chars does not accept a leading '+', so it is dropped; a '-' is read as part of the
        // number.
        if (!exp.empty() && exp.front() == '+')
            exp.remove_prefix(1);
        int value = 0;
        std::from_chars(exp.data(), exp.data() + exp.size(), value);
        d.exponent = value;
    }
    // to_chars never writes trailing zeros in the shortest form, but a single "0" digit stays.
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// Plain decimal notation of d; `point_on_whole` appends ".0" when there is no fractional part.
std::string plain_digits(const Decimal& d, bool point_on_whole)
{
    std::string out;
    if (d.negative)
        out.push_back('-');
    const int count = static_cast<int>(d.digits.size());
    // A value below 1 gets leading zeros: digits "125" with exponent -3 gives "0." and two zeros
    // and then "125", so "0.00125".
    if (d.exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += d.digits;
    } else if (d.exponent + 1 >= count) {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.exponent + 1 - count), '0');
        if (point_on_whole)
            out += ".0";
    } else {
        // The point goes after exponent + 1 digits: digits "25" with exponent 0 gives "2.5".
        const auto split = static_cast<std::size_t>(d.exponent + 1);
        out.append(d.digits, 0, split);
        out.push_back('.');
        out.append(d.digits, split);
    }
    return out;
}

std::string exponent_digits(const Decimal& d)
{
    std::string out;
    if (d.negative)
        out.push_back('-');
    // Example: digits "12" with exponent -6 gives "1.2e-6", and digits "1" with exponent 16 gives
    // "1e+16".
    out.push_back(d.digits.front());
    if (d.digits.size() > 1) {
        out.push_back('.');
        out.append(d.digits, 1);
    }
    out.push_back('e');
    out.push_back(d.exponent < 0 ? '-' : '+');
    out += std::to_string(std::abs(d.exponent));
    return out;
}

template <typename F> std::string json_form(F v, int min_exponent, int max_exponent)
{
    if (!std::isfinite(v))
        return "null";
    if (v == F(0))
        return std::signbit(v) ? "-0.0" : "0.0";
    const Decimal d = decompose(v);
    // The bounds are inclusive. For json_f64, 0.00001 (exponent -5) stays "0.00001", while 1e16
    // (exponent 16) becomes "1e+16".
    if (d.exponent >= min_exponent && d.exponent <= max_exponent)
        return plain_digits(d, true);
    return exponent_digits(d);
}

template <typename F> std::string plain_form(F v, bool point_on_whole)
{
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    if (v == F(0)) {
        std::string out = std::signbit(v) ? "-0" : "0";
        if (point_on_whole)
            out += ".0";
        return out;
    }
    return plain_digits(decompose(v), point_on_whole);
}

} // namespace

std::string json_f64(double v)
{
    return json_form(v, -5, 15);
}
std::string json_f32(float v)
{
    return json_form(v, -6, 12);
}
std::string plain(double v)
{
    return plain_form(v, false);
}
std::string plain(float v)
{
    return plain_form(v, false);
}
std::string plain_with_point(double v)
{
    return plain_form(v, true);
}

} // namespace reelmint::numbers
