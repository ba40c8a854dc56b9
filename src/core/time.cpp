#include "core/time.hpp"

#include <chrono>
#include <optional>

namespace reelmint {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (valid for any year).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

Civil civil_from_days(std::int64_t z)
{
    z += 719468;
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
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

constexpr std::int64_t kSecondsPerDay = 86400;
// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z: the instants a four-digit year can show.
const std::int64_t kMinSeconds = days_from_civil(0, 1, 1) * kSecondsPerDay;
const std::int64_t kMaxSeconds = days_from_civil(9999, 12, 31) * kSecondsPerDay + kSecondsPerDay - 1;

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

std::string two(unsigned v)
{
    return std::string { static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10) };
}

} // namespace

Timestamp Timestamp::now()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::floor<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
    return Timestamp { secs.count(), static_cast<std::uint32_t>(nanos.count()) };
}

std::expected<Timestamp, std::string> Timestamp::parse_rfc3339(std::string_view text)
{
    std::string error;
    Cursor c(text);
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
        if (*oh > 23 || *om > 59)
            return std::unexpected("input is out of range");
        offset_seconds
            = (static_cast<std::int64_t>(*oh) * 3600 + static_cast<std::int64_t>(*om) * 60) * (zone == '-' ? -1 : 1);
    } else {
        return std::unexpected("input contains invalid characters");
    }
    if (!c.done())
        return std::unexpected("trailing input");

    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23 || *minute > 59
        || *second > 59)
        return std::unexpected("input is out of range");

    const std::int64_t local = days_from_civil(*year, *month, *day) * kSecondsPerDay
        + static_cast<std::int64_t>(*hour) * 3600 + static_cast<std::int64_t>(*minute) * 60
        + static_cast<std::int64_t>(*second);
    const std::int64_t utc = local - offset_seconds;
    if (utc < kMinSeconds || utc > kMaxSeconds)
        return std::unexpected("input is out of range");
    return Timestamp { utc, nanos };
}

std::string Timestamp::to_json_text() const
{
    const std::int64_t days = seconds >= 0 ? seconds / kSecondsPerDay : (seconds - kSecondsPerDay + 1) / kSecondsPerDay;
    const auto of_day = static_cast<unsigned>(seconds - days * kSecondsPerDay);
    const Civil date = civil_from_days(days);

    std::string out;
    std::string year = std::to_string(date.year < 0 ? -date.year : date.year);
    if (year.size() < 4)
        year.insert(0, 4 - year.size(), '0');
    if (date.year < 0)
        out.push_back('-');
    out += year;
    out += "-" + two(date.month) + "-" + two(date.day) + "T" + two(of_day / 3600) + ":" + two(of_day / 60 % 60) + ":"
        + two(of_day % 60);
    if (nanos != 0) {
        std::uint32_t fraction = nanos % 1'000'000'000;
        std::size_t width = 9;
        if (fraction % 1'000'000 == 0) {
            fraction /= 1'000'000;
            width = 3;
        } else if (fraction % 1'000 == 0) {
            fraction /= 1'000;
            width = 6;
        }
        std::string digits = std::to_string(fraction);
        digits.insert(0, width - digits.size(), '0');
        out += "." + digits;
    }
    out.push_back('Z');
    return out;
}

std::string Timestamp::to_db_text() const
{
    std::string out = to_json_text();
    out.pop_back();
    out += "+00:00";
    return out;
}

} // namespace reelmint
