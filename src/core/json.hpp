#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace reelmint {
class Uuid;
struct Timestamp;
} // namespace reelmint

namespace reelmint::json {

// Where a value ends in the text it was read from (1-based line and column of its last character).
// {0, 0} for values that were not read from text.
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

class Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>; // members kept in order

struct Null {
    friend bool operator==(Null, Null) = default;
};

// An integer written without fraction or exponent that fits neither u64 nor i64, kept as written (a double would
// turn it into a float): an integer field refuses it as an integer out of range, a float field reads it as the
// nearest double.
struct BigInteger {
    std::string text;
    friend bool operator==(const BigInteger&, const BigInteger&) = default;
};

class Value {
public:
    // Integers without fraction or exponent are kept exactly: non-negative ones as u64, negative ones as i64,
    // larger ones as BigInteger. Every other number is a double.
    using Data = std::variant<Null, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object, BigInteger>;

    // The constructors are defined after Member: the variant needs every alternative complete.
    Value();
    Value(Data data, Position end = {});
    Value(std::nullptr_t);
    Value(bool b);
    Value(const char* s);
    Value(std::string s);
    Value(std::string_view s);
    Value(double d);
    Value(std::uint64_t u);
    Value(std::int64_t i);
    Value(int i);
    Value(Array a);
    Value(Object o);

    [[nodiscard]] const Data& data() const noexcept { return m_data; }
    [[nodiscard]] Data& data() noexcept { return m_data; }
    [[nodiscard]] Position end() const noexcept { return m_end; }

    [[nodiscard]] bool is_null() const noexcept { return std::holds_alternative<Null>(m_data); }
    [[nodiscard]] const std::string* as_string() const noexcept { return std::get_if<std::string>(&m_data); }
    [[nodiscard]] const Array* as_array() const noexcept { return std::get_if<Array>(&m_data); }
    [[nodiscard]] const Object* as_object() const noexcept { return std::get_if<Object>(&m_data); }
    [[nodiscard]] const bool* as_bool() const noexcept { return std::get_if<bool>(&m_data); }

    // The first member with this key, or nullptr (also for non-objects).
    [[nodiscard]] const Value* find(std::string_view key) const noexcept;

    // Structural equality; positions are ignored.
    friend bool operator==(const Value& a, const Value& b);

private:
    Data m_data;
    Position m_end;
};

struct Member {
    std::string key;
    Value value;
    Position key_end; // last character of the key's closing quote
    friend bool operator==(const Member& a, const Member& b) { return a.key == b.key && a.value == b.value; }
};

inline Value::Value() = default;
inline Value::Value(Data data, Position end)
    : m_data(std::move(data))
    , m_end(end)
{
}
inline Value::Value(std::nullptr_t)
{
}
inline Value::Value(bool b)
    : m_data(b)
{
}
inline Value::Value(const char* s)
    : m_data(std::string(s))
{
}
inline Value::Value(std::string s)
    : m_data(std::move(s))
{
}
inline Value::Value(std::string_view s)
    : m_data(std::string(s))
{
}
inline Value::Value(double d)
    : m_data(d)
{
}
inline Value::Value(std::uint64_t u)
    : m_data(u)
{
}
// A non-negative integer is held as u64 whatever its source type, so it equals the same number read from text.
inline Value::Value(std::int64_t i)
    : m_data(i >= 0 ? Data(static_cast<std::uint64_t>(i)) : Data(i))
{
}
inline Value::Value(int i)
    : Value(static_cast<std::int64_t>(i))
{
}
inline Value::Value(Array a)
    : m_data(std::move(a))
{
}
inline Value::Value(Object o)
    : m_data(std::move(o))
{
}
inline bool operator==(const Value& a, const Value& b)
{
    return a.m_data == b.m_data;
}

enum class DuplicateKeys {
    Keep, // every member stays, in order: record readers report a known key given twice
    LastWins, // one member per key, holding the last value (how command arguments are resolved)
};

inline constexpr std::size_t kMaxDepth = 128;

// Reads a whole text as one JSON value (surrounding whitespace allowed, nesting at most kMaxDepth).
// The failure text ends with " at line L column C".
[[nodiscard]] std::expected<Value, std::string> parse(std::string_view text, DuplicateKeys dup = DuplicateKeys::Keep);

// Compact JSON text of a value (doubles in the 64-bit form of numbers::json_f64).
[[nodiscard]] std::string to_string(const Value& v);

// Appends `s` as a JSON string literal (quotes included) with the escapes of the record rules.
void append_quoted(std::string& out, std::string_view s);

// Bytes that a JSON string literal cannot hold as they are: the quote, the backslash and the control characters.
constexpr bool needs_escape(char c) noexcept
{
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

// A member name spelled in the program. It is checked while compiling (a name that would need an escape does not
// compile) and kept quoted with its colon, so writing it is a single copy: a long list writes a name per member.
class Name {
public:
    static constexpr std::size_t kMaxLength = 60;

    template <std::size_t N>
    consteval Name(const char (&text)[N]) // NOLINT(google-explicit-constructor): names are written as literals
    {
        static_assert(N >= 1 && N - 1 <= kMaxLength, "member name too long");
        m_chars[0] = '"';
        for (std::size_t i = 0; i + 1 < N; ++i) {
            if (needs_escape(text[i]))
                throw "a member name spelled in the program must need no escape";
            m_chars[i + 1] = text[i];
        }
        m_chars[N] = '"';
        m_chars[N + 1] = ':';
        m_size = N + 2;
    }

    // `"name":`
    [[nodiscard]] constexpr std::string_view quoted() const noexcept { return { m_chars.data(), m_size }; }

private:
    std::array<char, kMaxLength + 3> m_chars {};
    std::size_t m_size = 0;
};

// Streaming compact writer: the one way records, results and events become JSON text.
// Commas are placed automatically; key() must precede every value inside an object.
class Writer {
public:
    Writer& begin_object();
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    // A name spelled in the program.
    Writer& key(const Name& k);
    // A name known only while running (any text; escaped as needed). A character array is not taken here: a
    // literal is a Name, and a buffer's length is not its text's.
    template <typename Text>
    requires(std::convertible_to<const Text&, std::string_view> && !std::is_array_v<Text>) Writer& key(const Text& k)
    {
        return key_text(std::string_view(k));
    }

    Writer& null();
    Writer& boolean(bool b);
    Writer& u64(std::uint64_t v);
    Writer& i64(std::int64_t v);
    Writer& f64(double v);
    Writer& f32(float v);
    Writer& string(std::string_view s);
    // A UUID's hyphenated lower-case text and a timestamp's JSON text as strings: both are formed here from
    // digits and separators only, so no escape check is needed.
    Writer& uuid(const Uuid& id);
    Writer& timestamp(const Timestamp& t);
    Writer& value(const Value& v);
    // Embeds text that is already compact JSON (e.g. a record written by its own writer).
    Writer& raw(std::string_view json_text);

    [[nodiscard]] const std::string& str() const;
    [[nodiscard]] std::string take() noexcept;

private:
    Writer& key_text(std::string_view k);
    void before_value();
    void put(std::string_view text)
    {
        if (m_out.size() - m_size < text.size())
            grow(text.size());
        copy_short(m_out.data() + m_size, text.data(), text.size());
        m_size += text.size();
    }
    void put(char c)
    {
        if (m_out.size() == m_size)
            grow(1);
        m_out[m_size++] = c;
    }
    // Copies a piece with fixed-size moves where it is short (two that may overlap cover every length in a
    // range): the names, punctuation and numbers of a record are placed without a library call each.
    static void copy_short(char* to, const char* from, std::size_t n) noexcept
    {
        if (n > 16) {
            std::memcpy(to, from, n);
        } else if (n >= 8) {
            std::memcpy(to, from, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else if (n > 0) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
    }
    void put_quoted(std::string_view s);
    void grow(std::size_t needed);

    // The text written is the first m_size bytes; the rest is room for what follows, so a piece is placed with
    // one bounds check and no bookkeeping of the string's own. str() and take() trim it to the text.
    mutable std::string m_out;
    std::size_t m_size = 0;
    std::vector<std::uint8_t> m_first; // one flag per open container: no member written yet
    bool m_after_key = false;
};

} // namespace reelmint::json
