#include "core/json.hpp"

#include "core/numbers.hpp"
#include "core/time.hpp"
#include "core/uuid.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace reelmint::json {

namespace {

void write_value(std::string& out, const Value& v)
{
    struct Visitor {
        std::string& out;
        void operator()(Null) const { out += "null"; }
        void operator()(bool b) const { out += b ? "true" : "false"; }
        void operator()(std::uint64_t u) const { out += std::to_string(u); }
        void operator()(std::int64_t i) const { out += std::to_string(i); }
        void operator()(double d) const { out += numbers::json_f64(d); }
        void operator()(const BigInteger& b) const { out += b.text; }
        void operator()(const std::string& s) const { append_quoted(out, s); }
        void operator()(const Array& items) const
        {
            out.push_back('[');
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i != 0)
                    out.push_back(',');
                write_value(out, items[i]);
            }
            out.push_back(']');
        }
        void operator()(const Object& members) const
        {
            out.push_back('{');
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (i != 0)
                    out.push_back(',');
                append_quoted(out, members[i].key);
                out.push_back(':');
                write_value(out, members[i].value);
            }
            out.push_back('}');
        }
    };
    std::visit(Visitor { out }, v.data());
}

void append_escape(std::string& out, char c)
{
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
    case '"':
        out += "\\\"";
        break;
    case '\\':
        out += "\\\\";
        break;
    case '\b':
        out += "\\b";
        break;
    case '\f':
        out += "\\f";
        break;
    case '\n':
        out += "\\n";
        break;
    case '\r':
        out += "\\r";
        break;
    case '\t':
        out += "\\t";
        break;
    default: {
        const auto b = static_cast<unsigned char>(c);
        const char code[] = { '\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF] };
        out.append(code, sizeof code);
    }
    }
}

// Whether any of the eight bytes in `chunk` needs an escape: a byte below 0x20, a quote or a backslash. Each test
// sets the high bit of a byte that matches (the usual "has a zero byte" trick), so one pass covers eight bytes.
constexpr bool chunk_needs_escape(std::uint64_t chunk)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const std::uint64_t quote = chunk ^ (kOnes * '"');
    const std::uint64_t backslash = chunk ^ (kOnes * '\\');
    const std::uint64_t below_space = (chunk - kOnes * 0x20) & ~chunk;
    const std::uint64_t is_quote = (quote - kOnes) & ~quote;
    const std::uint64_t is_backslash = (backslash - kOnes) & ~backslash;
    return ((below_space | is_quote | is_backslash) & kHigh) != 0;
}

// The index of the first byte from `from` on that needs an escape, or s.size(). Whole chunks are loaded as they
// stand (a fixed-size copy is one load, where a copy of a varying length is a library call); the short tail is
// checked byte by byte.
std::size_t next_escape(std::string_view s, std::size_t from)
{
    std::size_t i = from;
    for (; s.size() - i >= 8; i += 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, s.data() + i, 8);
        if (chunk_needs_escape(chunk))
            break;
    }
    for (; i < s.size(); ++i) {
        if (needs_escape(s[i]))
            return i;
    }
    return s.size();
}

// `"text"` followed by `suffix` (empty or one character), for text known to need no escape. A short piece is put
// together on the stack and appended at once: one capacity check instead of one per part.
void append_plain_quoted(std::string& out, std::string_view text, std::string_view suffix)
{
    constexpr std::size_t kPieceMax = 128;
    const std::size_t count = text.size() + 2 + suffix.size();
    if (count > kPieceMax) {
        out.push_back('"');
        out.append(text);
        out.push_back('"');
        out.append(suffix);
        return;
    }
    char piece[kPieceMax];
    char* p = piece;
    *p++ = '"';
    // An empty view may hold no pointer at all, which memcpy must not be given.
    if (!text.empty())
        std::memcpy(p, text.data(), text.size());
    p += text.size();
    *p++ = '"';
    if (!suffix.empty())
        *p = suffix.front();
    out.append(piece, count);
}

void append_quoted_from(std::string& out, std::string_view s, std::size_t first_escape)
{
    // Text is copied in runs between the bytes that need an escape.
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = first_escape; i < s.size(); i = next_escape(s, run)) {
        out.append(s.data() + run, i - run);
        append_escape(out, s[i]);
        run = i + 1;
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

} // namespace

std::string to_string(const Value& v)
{
    std::string out;
    write_value(out, v);
    return out;
}

void append_quoted(std::string& out, std::string_view s)
{
    // Most strings need no escape at all: found eight bytes at a time and copied in one piece.
    const std::size_t first = next_escape(s, 0);
    if (first == s.size())
        append_plain_quoted(out, s, {});
    else
        append_quoted_from(out, s, first);
}

void Writer::grow(std::size_t needed)
{
    constexpr std::size_t kFirstSize = 256;
    const std::size_t size = std::max({ m_out.size() * 2, m_size + needed, kFirstSize });
    // The new room is written before it is ever read, so it is not cleared first: str() and take() keep only
    // what was written.
    m_out.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
}

const std::string& Writer::str() const
{
    m_out.resize(m_size);
    return m_out;
}

std::string Writer::take() noexcept
{
    m_out.resize(m_size);
    m_size = 0;
    return std::move(m_out);
}

void Writer::before_value()
{
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    if (!m_first.empty()) {
        if (!m_first.back())
            put(',');
        m_first.back() = false;
    }
}

Writer& Writer::begin_object()
{
    before_value();
    put('{');
    m_first.push_back(true);
    return *this;
}

Writer& Writer::end_object()
{
    put('}');
    if (!m_first.empty())
        m_first.pop_back();
    return *this;
}

Writer& Writer::begin_array()
{
    before_value();
    put('[');
    m_first.push_back(true);
    return *this;
}

Writer& Writer::end_array()
{
    put(']');
    if (!m_first.empty())
        m_first.pop_back();
    return *this;
}

Writer& Writer::key(const Name& k)
{
    before_value();
    put(k.quoted());
    m_after_key = true;
    return *this;
}

Writer& Writer::key_text(std::string_view k)
{
    before_value();
    put_quoted(k);
    put(':');
    m_after_key = true;
    return *this;
}

void Writer::put_quoted(std::string_view s)
{
    const std::size_t first = next_escape(s, 0);
    if (first == s.size()) {
        put('"');
        put(s);
        put('"');
        return;
    }
    std::string escaped;
    append_quoted_from(escaped, s, first);
    put(escaped);
}

Writer& Writer::null()
{
    before_value();
    put("null");
    return *this;
}

Writer& Writer::boolean(bool b)
{
    before_value();
    put(b ? std::string_view("true") : std::string_view("false"));
    return *this;
}

Writer& Writer::u64(std::uint64_t v)
{
    before_value();
    std::array<char, std::numeric_limits<std::uint64_t>::digits10 + 1> digits {};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), v).ptr;
    put(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
    return *this;
}

Writer& Writer::i64(std::int64_t v)
{
    before_value();
    std::array<char, std::numeric_limits<std::int64_t>::digits10 + 2> digits {};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), v).ptr;
    put(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
    return *this;
}

Writer& Writer::f64(double v)
{
    before_value();
    put(numbers::json_f64(v));
    return *this;
}

Writer& Writer::f32(float v)
{
    before_value();
    put(numbers::json_f32(v));
    return *this;
}

Writer& Writer::string(std::string_view s)
{
    before_value();
    put_quoted(s);
    return *this;
}

Writer& Writer::uuid(const Uuid& id)
{
    before_value();
    std::array<char, 38> quoted {};
    quoted.front() = '"';
    const std::array<char, 36> text = id.text();
    std::memcpy(quoted.data() + 1, text.data(), text.size());
    quoted.back() = '"';
    put(std::string_view(quoted.data(), quoted.size()));
    return *this;
}

Writer& Writer::timestamp(const Timestamp& t)
{
    before_value();
    const TimeText text = t.json_text();
    put('"');
    put(text.view());
    put('"');
    return *this;
}

Writer& Writer::value(const Value& v)
{
    before_value();
    std::string text;
    write_value(text, v);
    put(text);
    return *this;
}

Writer& Writer::raw(std::string_view json_text)
{
    before_value();
    put(json_text);
    return *this;
}

} // namespace reelmint::json
