/*
 * Converts between Timestamp (whole UTC seconds since 1970 plus nanoseconds) and RFC 3339 text.
 * parse_rfc3339 first tries parse_written_form, a fixed-position reader for the exact shapes
 * to_json_text and to_db_text produce. Only when that declines does it run the Cursor-based
 * reader, which also takes a lower-case 't' or 'z', a space before the time and any offset, and
 * words what went wrong. Both readers check the calendar date and reject instants outside years 0
 * through 9999. json_text goes the other way through civil_from_days, filling a fixed TimeText
 * buffer.
 */
#include "core/time.hpp"

#include <charconv>
#include <chrono>
#include <optional>

namespace reelmint {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (valid for any year).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d)
{
    // Counting years from March puts the leap day at the end of the year, so January and February
    // belong to the year before.
    y -= m <= 2 ? 1 : 0;
    // Floor division for negative years: y = -1 gives (-1 - 399) / 400 = -1, not 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Maps March..February to 0..11 and sums month lengths: May is 2, and (153 * 2 + 2) / 5 = 61,
    // the 31 + 30 days of March and April.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Worked through for 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe 135080. 4 * 146097 +
    // 135080 = 719468, so subtracting it puts the epoch at day 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Inverse of days_from_civil. Day 0: z becomes 719468, era 4, doe 135080, yoe 369, doy 306, mp 10,
// d 1. The month is 10 - 9 = 1 and the year 1969 + 1, so 1970-01-01.
Civil civil_from_days(std::int64_t z)
{
    z += 719468;
    // Floor division again, so negative day counts fall into the era before.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return { y + (m <= 2 ? 1 : 0), m, d };
}

bool is_leap(std::int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned days_in_month(std::int64_t y, unsigned m)
{
    static constexpr unsigned kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // m must be 1 to 12. Both readers test the month range first, and || stops before this call is
    // reached with anything else.
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

constexpr std::int64_t kSecondsPerDay = 86400;
// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z: the instants a four-digit year can show.
const std::int64_t kMinSeconds = days_from_civil(0, 1, 1) * kSecondsPerDay;
const std::int64_t kMaxSeconds = days_from_civil(9999, 12, 31) * kSecondsPerDay + kSecondsPerDay - 1;

// Reads parse_rfc3339's input front to back. peek is only valid after done() has said false. Each
// failure leaves its reason in the caller's error string.
class Cursor {
public:
    explicit Cursor(std::string_view text)
        : m_text(text)
    {
    }

    [[nodiscard]] bool done() const { return m_pos >= m_text.size(); }
    [[nodiscard]] char peek() const { return m_text[m_pos]; }
    void advance() { ++m_pos; }

    // Exactly `count` decimal digits.
    std::optional<unsigned> digits(std::size_t count, std::string& error)
    {
        unsigned value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (done()) {
                error = "premature end of input";
                return std::nullopt;
            }
            const char c = peek();
            if (c < '0' || c > '9') {
                error = "input contains invalid characters";
                return std::nullopt;
            }
            value = value * 10 + static_cast<unsigned>(c - '0');
            advance();
        }
        return value;
    }

    bool expect(char c, std::string& error)
    {
        if (done()) {
            error = "premature end of input";
            return false;
        }
        if (peek() != c) {
            error = "input contains invalid characters";
            return false;
        }
        advance();
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// The forms this program writes ("2024-05-01T10:00:00.123Z", or "+00:00" in place of "Z"), read at fixed
// places; lists read thousands of them. Anything else, out-of-range values included, is nullopt and goes to the
// general reader, which words the errors.
std::optional<Timestamp> parse_written_form(std::string_view t)
{
    // Requiring more than 19 characters keeps every fixed index below, and t[19] at the fraction
    // check, inside the text.
    constexpr std::size_t kSecondsEnd = 19; // "YYYY-MM-DDTHH:MM:SS"
    if (t.size() <= kSecondsEnd || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':')
        return std::nullopt;
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto number = [&](std::size_t at, std::size_t count) -> std::optional<unsigned> {
        unsigned value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (!is_digit(t[i]))
                return std::nullopt;
            value = value * 10 + static_cast<unsigned>(t[i] - '0');
        }
        return value;
    };
    const auto year = number(0, 4);
    const auto month = number(5, 2);
    const auto day = number(8, 2);
    const auto hour = number(11, 2);
    const auto minute = number(14, 2);
    const auto second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    std::size_t pos = kSecondsEnd;
    std::uint32_t nanos = 0;
    if (t[pos] == '.') {
        const std::size_t first = ++pos;
        // A tenth digit makes count fail the check below. The text then goes to the general
        // reader, which drops the extra digits instead.
        while (pos < t.size() && is_digit(t[pos]))
            nanos = nanos * 10 + static_cast<std::uint32_t>(t[pos++] - '0');
        const std::size_t count = pos - first;
        if (count == 0 || count > 9)
            return std::nullopt;
        // Scales to nanoseconds: ".123" gives 123 times 10^6 = 123000000.
        for (std::size_t i = count; i < 9; ++i)
            nanos *= 10;
    }
    const std::string_view zone = t.substr(pos);
    // Any other offset is declined here and handled by the general reader.
    if (zone != "Z" && zone != "+00:00")
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23 || *minute > 59
        || *second > 59)
        return std::nullopt;
    const std::int64_t utc = days_from_civil(*year, *month, *day) * kSecondsPerDay
        + static_cast<std::int64_t>(*hour) * 3600 + static_cast<std::int64_t>(*minute) * 60
        + static_cast<std::int64_t>(*second);
    if (utc < kMinSeconds || utc > kMaxSeconds)
        return std::nullopt;
    return Timestamp { utc, nanos };
}

} // namespace

// floor, not truncation, keeps nanos in [0, 1e9) before the epoch: -0.25 s gives seconds -1 and
// nanos 750000000.
Timestamp Timestamp::now()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::floor<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
    return Timestamp { secs.count(), static_cast<std::uint32_t>(nanos.count()) };
}

std::expected<Timestamp, std::string> Timestamp::parse_rfc3339(std::string_view text)
{
    if (auto written = parse_written_form(text))
        return *written;
    std::string error;
    Cursor c(text);
    // The lambda returns whatever reason the last Cursor call stored in error.
    auto fail = [&] { return std::unexpected(error); };

    const auto year = c.digits(4, error);
    if (!year || !c.expect('-', error))
        return fail();
    const auto month = c.digits(2, error);
    if (!month || !c.expect('-', error))
        return fail();
    const auto day = c.digits(2, error);
    if (!day)
        return fail();
    if (c.done())
        return std::unexpected("premature end of input");
    // Besides 'T', a lower-case 't' or a space is accepted between date and time.
    if (c.peek() != 'T' && c.peek() != 't' && c.peek() != ' ')
        return std::unexpected("input contains invalid characters");
    c.advance();
    const auto hour = c.digits(2, error);
    if (!hour || !c.expect(':', error))
        return fail();
    const auto minute = c.digits(2, error);
    if (!minute || !c.expect(':', error))
        return fail();
    const auto second = c.digits(2, error);
    if (!second)
        return fail();

    std::uint32_t nanos = 0;
    if (!c.done() && c.peek() == '.') {
        c.advance();
        std::size_t count = 0;
        while (!c.done() && c.peek() >= '0' && c.peek() <= '9') {
            // Digits beyond nanoseconds are dropped, not rounded.
            if (count < 9)
                nanos = nanos * 10 + static_cast<std::uint32_t>(c.peek() - '0');
            ++count;
            c.advance();
        }
        // A '.' with no digits after it is an error, worded by whether the text ended there.
        if (count == 0)
            return std::unexpected(c.done() ? "premature end of input" : "input contains invalid characters");
        for (std::size_t i = count; i < 9; ++i)
            nanos *= 10;
    }

    if (c.done())
        return std::unexpected("premature end of input");
    std::int64_t offset_seconds = 0;
    const char zone = c.peek();
    if (zone == 'Z' || zone == 'z') {
        c.advance();
    } else if (zone == '+' || zone == '-') {
        c.advance();
        const auto oh = c.digits(2, error);
        if (!oh || !c.expect(':', error))
            return fail();
        const auto om = c.digits(2, error);
        if (!om)
            return fail();
        // Offsets only reach ±23:59.
        if (*oh > 23 || *om > 59)
            return std::unexpected("input is out of range");
        offset_seconds
            = (static_cast<std::int64_t>(*oh) * 3600 + static_cast<std::int64_t>(*om) * 60) * (zone == '-' ? -1 : 1);
    } else {
        return std::unexpected("input contains invalid characters");
    }
    // Anything after the zone, even a space, is refused.
    if (!c.done())
        return std::unexpected("trailing input");

    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23 || *minute > 59
        || *second > 59)
        return std::unexpected("input is out of range");

    const std::int64_t local = days_from_civil(*year, *month, *day) * kSecondsPerDay
        + static_cast<std::int64_t>(*hour) * 3600 + static_cast<std::int64_t>(*minute) * 60
        + static_cast<std::int64_t>(*second);
    // The offset is subtracted to reach UTC: 10:00+02:00 is local 36000 minus 7200, 08:00 UTC.
    const std::int64_t utc = local - offset_seconds;
    // The range test comes after the offset, so 9999-12-31T23:30:00-01:00, past the end in UTC, is
    // refused.
    if (utc < kMinSeconds || utc > kMaxSeconds)
        return std::unexpected("input is out of range");
    return Timestamp { utc, nanos };
}

namespace {

// A year outside 0..9999: its sign and at least four digits; to_chars cannot fail in a buffer sized for the
// longest one.
char* write_long_year(char* out, char* end, std::int64_t year)
{
    // Pads to at least four digits after the sign: -5 writes "-", then three zeros as bound falls
    // 1000, 100, 10, then "5", giving "-0005". 12345 writes no padding.
    if (year < 0)
        *out++ = '-';
    const std::uint64_t magnitude = year < 0 ? 0 - static_cast<std::uint64_t>(year) : static_cast<std::uint64_t>(year);
    for (std::uint64_t bound = 1000; magnitude < bound && bound > 1; bound /= 10)
        *out++ = '0';
    return std::to_chars(out, end, magnitude).ptr;
}

} // namespace

TimeText Timestamp::json_text() const
{
    // Floor division for instants before 1970: seconds -1 gives days -1 and of_day 86399, so
    // 1969-12-31T23:59:59.
    const std::int64_t days = seconds >= 0 ? seconds / kSecondsPerDay : (seconds - kSecondsPerDay + 1) / kSecondsPerDay;
    const auto of_day = static_cast<unsigned>(seconds - days * kSecondsPerDay);
    const Civil date = civil_from_days(days);

    TimeText text;
    char* out = text.chars.data();
    if (date.year >= 0 && date.year <= 9999) {
        // Every year this program meets: its four digits at once.
        const auto y = static_cast<unsigned>(date.year);
        *out++ = static_cast<char>('0' + y / 1000);
        *out++ = static_cast<char>('0' + y / 100 % 10);
        *out++ = static_cast<char>('0' + y / 10 % 10);
        *out++ = static_cast<char>('0' + y % 10);
    } else {
        out = write_long_year(out, text.chars.data() + text.chars.size(), date.year);
    }
    const auto put_two = [&out](char separator, unsigned v) {
        *out++ = separator;
        *out++ = static_cast<char>('0' + v / 10 % 10);
        *out++ = static_cast<char>('0' + v % 10);
    };
    put_two('-', date.month);
    put_two('-', date.day);
    put_two('T', of_day / 3600);
    put_two(':', of_day / 60 % 60);
    put_two(':', of_day % 60);
    if (nanos != 0) {
        // The modulo keeps at most nine digits, which fits the widest width below.
        std::uint32_t fraction = nanos % 1'000'000'000;
        int width = 9;
        // The shortest of three widths that loses nothing: 123000000 writes ".123", 123456000
        // writes ".123456", 123456789 all nine.
        if (fraction % 1'000'000 == 0) {
            fraction /= 1'000'000;
            width = 3;
        } else if (fraction % 1'000 == 0) {
            fraction /= 1'000;
            width = 6;
        }
        *out++ = '.';
        // Digits are written right to left across the full width, so leading zeros stay: 5000000
        // ns gives fraction 5, width 3, ".005".
        for (int i = width - 1; i >= 0; --i) {
            out[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        out += width;
    }
    *out++ = 'Z';
    text.size = static_cast<std::size_t>(out - text.chars.data());
    return text;
}

std::string Timestamp::to_json_text() const
{
    return std::string(json_text().view());
}

std::string Timestamp::to_db_text() const
{
    std::string out = to_json_text();
    // Drops the final 'Z' that json_text always writes and puts "+00:00" in its place, a form
    // parse_written_form reads directly.
    out.pop_back();
    out += "+00:00";
    return out;
}

} // namespace reelmint
