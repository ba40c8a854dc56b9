/*
 * Converts parsed Value nodes into typed results and builds the messages for failures. Each read_*
 * helper checks which alternative the Value holds and returns either the typed value or a
 * ReadError. When the context's source is Text, the error is placed at the value's last byte.
 * Errors from other sources get a default Position and instead collect a field path through
 * inside() as callers unwind, and ReadError::text() prints whichever of the two applies.
 */
#include "core/json_read.hpp"

#include "core/numbers.hpp"

#include <charconv>
#include <limits>

namespace reelmint::json {

namespace {

Position where(Position at, const ReadContext& ctx)
{
    // Source locations only mean something for values parsed from text. Any other source gets a
    // default Position.
    return ctx.source == Source::Text ? at : Position {};
}

std::string backticked(std::string_view s)
{
    return "`" + std::string(s) + "`";
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names)
{
    // An empty list would give "one of " with nothing after it; unknown_variant handles that case
    // before calling.
    if (names.size() == 1)
        return backticked(names[0]);
    if (names.size() == 2)
        return backticked(names[0]) + " or " + backticked(names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0)
            out += ", ";
        out += backticked(names[i]);
    }
    return out;
}

// Used when the JSON kind is acceptable but the value is not, as opposed to invalid_type.
ReadError invalid_value(std::string_view unexpected, std::string_view expected, Position at, const ReadContext& ctx)
{
    return ReadError { "invalid value: " + std::string(unexpected) + ", expected " + std::string(expected),
        where(at, ctx), {} };
}

// Accepts an integer only if it fits U: 300 as u8 gives "invalid value: integer `300`, expected
// u8". Negative integers and BigIntegers always fail as values, and any non-integer, 1.0 included,
// fails as a type.
template <typename U> ReadResult<U> read_unsigned(const Value& v, std::string_view kind, const ReadContext& ctx)
{
    if (const auto* u = std::get_if<std::uint64_t>(&v.data())) {
        if (*u <= std::numeric_limits<U>::max())
            return static_cast<U>(*u);
        return ReadFailure(invalid_value("integer `" + std::to_string(*u) + "`", kind, v.end(), ctx));
    }
    if (const auto* i = std::get_if<std::int64_t>(&v.data())) {
        if (*i >= 0 && static_cast<std::uint64_t>(*i) <= std::numeric_limits<U>::max())
            return static_cast<U>(*i);
        return ReadFailure(invalid_value("integer `" + std::to_string(*i) + "`", kind, v.end(), ctx));
    }
    if (const auto* big = std::get_if<BigInteger>(&v.data()))
        return ReadFailure(invalid_value("integer `" + big->text + "`", kind, v.end(), ctx));
    return ReadFailure(invalid_type(v, kind, ctx));
}

ReadResult<double> read_number(const Value& v, std::string_view kind, const ReadContext& ctx)
{
    // Every numeric kind is widened to double, and a uint64_t or int64_t above 2^53 in magnitude
    // may round.
    if (const auto* d = std::get_if<double>(&v.data()))
        return *d;
    if (const auto* u = std::get_if<std::uint64_t>(&v.data()))
        return static_cast<double>(*u);
    if (const auto* i = std::get_if<std::int64_t>(&v.data()))
        return static_cast<double>(*i);
    if (const auto* big = std::get_if<BigInteger>(&v.data())) {
        // The reader has checked that a double holds it.
        double d = 0;
        (void)std::from_chars(big->text.data(), big->text.data() + big->text.size(), d);
        return d;
    }
    return ReadFailure(invalid_type(v, kind, ctx));
}

// A string in double quotes with the quote, the backslash and control characters escaped.
std::string quoted_for_message(std::string_view s)
{
    std::string out = "\"";
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\0') {
            out += "\\0";
        } else if (b < 0x20 || b == 0x7f) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u{";
            if (b >= 0x10)
                out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
            out.push_back('}');
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

} // namespace

std::string ReadError::text() const
{
    // A zero line means no location, so the field path, if any, prefixes the message. When a
    // location is present the path is not shown.
    if (pos.line == 0)
        return field.empty() ? message : field + ": " + message;
    return message + " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

// Called as an error passes up through each enclosing key, so the path grows from the innermost
// outward. A field that starts with '[' is joined without a dot: wrapping "id" in "[2]" and then
// in "items" gives "items[2].id".
ReadError inside(ReadError error, std::string_view key)
{
    if (error.field.empty())
        error.field = std::string(key);
    else if (error.field.starts_with('['))
        error.field = std::string(key) + error.field;
    else
        error.field = std::string(key) + "." + error.field;
    return error;
}

std::string describe_unexpected(const Value& v)
{
    // std::visit needs a case for every alternative of Value::Data. Each case names the kind found
    // and, for scalars, its value.
    struct Visitor {
        std::string operator()(Null) const { return "null"; }
        std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
        std::string operator()(std::uint64_t u) const { return "integer `" + std::to_string(u) + "`"; }
        std::string operator()(std::int64_t i) const { return "integer `" + std::to_string(i) + "`"; }
        std::string operator()(double d) const { return "floating point `" + numbers::plain_with_point(d) + "`"; }
        std::string operator()(const BigInteger& b) const { return "integer `" + b.text + "`"; }
        std::string operator()(const std::string& s) const { return "string " + quoted_for_message(s); }
        std::string operator()(const Array&) const { return "sequence"; }
        std::string operator()(const Object&) const { return "map"; }
    };
    return std::visit(Visitor {}, v.data());
}

ReadError invalid_type(const Value& at, std::string_view expected, const ReadContext& ctx)
{
    // The error points at the last byte of the offending value.
    return ReadError { "invalid type: " + describe_unexpected(at) + ", expected " + std::string(expected),
        where(at.end(), ctx), {} };
}

ReadError missing_field(std::string_view key, Position at, const ReadContext& ctx)
{
    return ReadError { "missing field " + backticked(key), where(at, ctx), {} };
}

ReadError duplicate_field(std::string_view key, Position at, const ReadContext& ctx)
{
    return ReadError { "duplicate field " + backticked(key), where(at, ctx), {} };
}

ReadError invalid_length(std::size_t len, std::string_view expected, Position at, const ReadContext& ctx)
{
    return ReadError { "invalid length " + std::to_string(len) + ", expected " + std::string(expected), where(at, ctx),
        {} };
}

ReadError unknown_variant(
    std::string_view name, std::span<const std::string_view> names, Position at, const ReadContext& ctx)
{
    std::string message = "unknown variant " + backticked(name);
    if (names.empty())
        message += ", there are no variants";
    else
        message += ", expected " + one_of(names);
    return ReadError { std::move(message), where(at, ctx), {} };
}

ReadError custom_error(std::string message, Position at, const ReadContext& ctx)
{
    return ReadError { std::move(message), where(at, ctx), {} };
}

ReadResult<std::uint8_t> read_u8(const Value& v, const ReadContext& ctx)
{
    return read_unsigned<std::uint8_t>(v, "u8", ctx);
}

ReadResult<std::uint32_t> read_u32(const Value& v, const ReadContext& ctx)
{
    return read_unsigned<std::uint32_t>(v, "u32", ctx);
}

ReadResult<std::uint64_t> read_u64(const Value& v, const ReadContext& ctx)
{
    return read_unsigned<std::uint64_t>(v, "u64", ctx);
}

ReadResult<float> read_f32(const Value& v, const ReadContext& ctx)
{
    // The double is narrowed to float, so precision beyond float is lost.
    auto d = read_number(v, "f32", ctx);
    if (!d)
        return ReadFailure(std::move(d.error()));
    return static_cast<float>(*d);
}

ReadResult<double> read_f64(const Value& v, const ReadContext& ctx)
{
    return read_number(v, "f64", ctx);
}

ReadResult<bool> read_bool(const Value& v, const ReadContext& ctx)
{
    if (const bool* b = v.as_bool())
        return *b;
    return ReadFailure(invalid_type(v, "a boolean", ctx));
}

ReadResult<std::string> read_string(const Value& v, const ReadContext& ctx)
{
    if (const std::string* s = v.as_string())
        return *s;
    return ReadFailure(invalid_type(v, "a string", ctx));
}

ReadResult<Uuid> read_uuid(const Value& v, const ReadContext& ctx)
{
    const std::string* s = v.as_string();
    if (s == nullptr)
        return ReadFailure(invalid_type(v, "a UUID string", ctx));
    // A string that fails to parse reports the UUID parser's own message at the string's closing
    // quote.
    auto id = Uuid::parse(*s);
    if (!id)
        return ReadFailure(custom_error(std::move(id.error()), v.end(), ctx));
    return *id;
}

ReadResult<Timestamp> read_timestamp(const Value& v, const ReadContext& ctx)
{
    const std::string* s = v.as_string();
    if (s == nullptr)
        return ReadFailure(invalid_type(v, "an RFC 3339 formatted date and time string", ctx));
    auto t = Timestamp::parse_rfc3339(*s);
    if (!t)
        return ReadFailure(custom_error(std::move(t.error()), v.end(), ctx));
    return *t;
}

ReadResult<std::size_t> read_unit_variant(
    const Value& v, std::span<const std::string_view> names, std::string_view description, const ReadContext& ctx)
{
    // Accepts a bare string or a one-member map whose value is null, and returns the index of the
    // matching entry in names. For a map, an unknown name is reported at the key's closing quote
    // rather than at the map's end.
    auto lookup = [&](const std::string& name, Position at) -> ReadResult<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name)
                return i;
        }
        return ReadFailure(unknown_variant(name, names, at, ctx));
    };
    if (const std::string* name = v.as_string())
        return lookup(*name, v.end());
    if (const Object* members = v.as_object()) {
        // A map with zero or several members is rejected before any name is looked up.
        if (members->size() != 1)
            return ReadFailure(custom_error("invalid value: map, expected map with a single key", v.end(), ctx));
        const Member& m = members->front();
        auto index = lookup(m.key, m.key_end);
        if (!index)
            return index;
        if (!m.value.is_null())
            return ReadFailure(invalid_type(m.value, "unit variant", ctx));
        return index;
    }
    // An empty description falls back to the generic wording.
    return ReadFailure(invalid_type(v, description.empty() ? std::string_view("string or map") : description, ctx));
}

} // namespace reelmint::json
