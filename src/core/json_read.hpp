#pragma once

// Reading records from JSON values with one set of failure texts, whether the value came from stored JSON text
// (duplicate keys fail, failures carry " at line L column C") or from a command argument already parsed.

#include "core/json.hpp"
#include "core/time.hpp"
#include "core/uuid.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reelmint::json {

enum class Source {
    Text, // parsed from text with DuplicateKeys::Keep; positions known
    Argument, // a command argument; keys already unique, no positions
};

struct ReadContext {
    Source source = Source::Argument;
};

struct ReadError {
    std::string message;
    Position pos; // {0,0}: none
    // Where in the value read the failure lies, as member keys and list indexes: "video.qualityMode.kbps",
    // "libraryFolders[2]"; empty for the value itself.
    std::string field;
    // The message, plus " at line L column C" when a position is known. Without a position (a command argument)
    // the field leads instead, so the caller learns which member was wrong: "video.qualityMode.kbps: invalid
    // type: floating point `2500.5`, expected u32".
    [[nodiscard]] std::string text() const;
};

// `error`, raised inside the member `key` (or, for a key starting with "[", the list element) of the value read.
[[nodiscard]] ReadError inside(ReadError error, std::string_view key);

template <typename T> using ReadResult = std::expected<T, ReadError>;
using ReadFailure = std::unexpected<ReadError>;

// How a value that has the wrong type is quoted: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"a\"", "sequence", "map".
[[nodiscard]] std::string describe_unexpected(const Value& v);

// Failure builders (position taken from `at` in text mode).
[[nodiscard]] ReadError invalid_type(const Value& at, std::string_view expected, const ReadContext& ctx);
[[nodiscard]] ReadError missing_field(std::string_view key, Position at, const ReadContext& ctx);
[[nodiscard]] ReadError duplicate_field(std::string_view key, Position at, const ReadContext& ctx);
[[nodiscard]] ReadError invalid_length(std::size_t len, std::string_view expected, Position at, const ReadContext& ctx);
[[nodiscard]] ReadError unknown_variant(
    std::string_view name, std::span<const std::string_view> names, Position at, const ReadContext& ctx);
[[nodiscard]] ReadError custom_error(std::string message, Position at, const ReadContext& ctx);

// Scalars.
[[nodiscard]] ReadResult<std::uint8_t> read_u8(const Value& v, const ReadContext& ctx);
[[nodiscard]] ReadResult<std::uint32_t> read_u32(const Value& v, const ReadContext& ctx);
[[nodiscard]] ReadResult<std::uint64_t> read_u64(const Value& v, const ReadContext& ctx);
[[nodiscard]] ReadResult<float> read_f32(const Value& v, const ReadContext& ctx);
[[nodiscard]] ReadResult<double> read_f64(const Value& v, const ReadContext& ctx);
[[nodiscard]] ReadResult<bool> read_bool(const Value& v, const ReadContext& ctx);
[[nodiscard]] ReadResult<std::string> read_string(const Value& v, const ReadContext& ctx);
[[nodiscard]] ReadResult<Uuid> read_uuid(const Value& v, const ReadContext& ctx);
[[nodiscard]] ReadResult<Timestamp> read_timestamp(const Value& v, const ReadContext& ctx);

// A unit enumeration: a string equal to one of `names` (case included), or {"name": null}.
// Returns the index of the name.
[[nodiscard]] ReadResult<std::size_t> read_unit_variant(
    const Value& v, std::span<const std::string_view> names, std::string_view description, const ReadContext& ctx);

template <typename E, std::size_t N>
[[nodiscard]] ReadResult<E> read_enum(
    const Value& v, const std::array<std::string_view, N>& names, std::string_view description, const ReadContext& ctx)
{
    auto index = read_unit_variant(v, names, description, ctx);
    if (!index)
        return ReadFailure(std::move(index.error()));
    return static_cast<E>(*index);
}

// null gives an absent value; anything else goes to `read`.
template <typename F>
[[nodiscard]] auto read_optional(const Value& v, const ReadContext& ctx, F&& read)
    -> ReadResult<std::optional<typename decltype(read(v, ctx))::value_type>>
{
    using T = typename decltype(read(v, ctx))::value_type;
    if (v.is_null())
        return std::optional<T> {};
    auto r = read(v, ctx);
    if (!r)
        return ReadFailure(std::move(r.error()));
    return std::optional<T>(std::move(*r));
}

template <typename F>
[[nodiscard]] auto read_list(const Value& v, const ReadContext& ctx, F&& read)
    -> ReadResult<std::vector<typename decltype(read(v, ctx))::value_type>>
{
    using T = typename decltype(read(v, ctx))::value_type;
    const Array* items = v.as_array();
    if (items == nullptr)
        return ReadFailure(invalid_type(v, "a sequence", ctx));
    std::vector<T> out;
    out.reserve(items->size());
    for (const Value& item : *items) {
        auto r = read(item, ctx);
        if (!r)
            return ReadFailure(inside(std::move(r.error()), "[" + std::to_string(out.size()) + "]"));
        out.push_back(std::move(*r));
    }
    return out;
}

enum class Presence {
    Required, // missing key fails; array element required
    Optional, // missing key leaves the field absent; array element required (may be null)
    Defaulted, // missing key or missing trailing array element leaves the field as initialised
};

// One field of a record: its key and how to read its value into the record.
template <typename T> struct Field {
    std::string_view key;
    Presence presence;
    ReadResult<void> (*read)(const Value& v, const ReadContext& ctx, T& out);
};

// Reads `out`'s fields from an object (any member order, unknown keys skipped, a known key twice fails when
// reading text) or from an array holding the field values in order. `description` is e.g. "struct TrimRange".
template <typename T>
[[nodiscard]] ReadResult<void> read_fields(const Value& v, std::string_view description,
    std::span<const Field<T>> fields, const ReadContext& ctx, T& out, std::string_view skip_key = {})
{
    if (const Object* members = v.as_object()) {
        std::vector<bool> seen(fields.size(), false);
        for (const Member& m : *members) {
            if (!skip_key.empty() && m.key == skip_key)
                continue;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].key != m.key)
                    continue;
                if (seen[i])
                    return ReadFailure(duplicate_field(m.key, m.key_end, ctx));
                seen[i] = true;
                if (auto r = fields[i].read(m.value, ctx, out); !r)
                    return ReadFailure(inside(std::move(r.error()), fields[i].key));
                break;
            }
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!seen[i] && fields[i].presence == Presence::Required)
                return ReadFailure(missing_field(fields[i].key, v.end(), ctx));
        }
        return {};
    }
    if (const Array* items = v.as_array()) {
        const std::string expected = std::string(description) + " with " + std::to_string(fields.size())
            + (fields.size() == 1 ? " element" : " elements");
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i >= items->size()) {
                if (fields[i].presence == Presence::Defaulted)
                    continue;
                return ReadFailure(invalid_length(items->size(), expected, v.end(), ctx));
            }
            if (auto r = fields[i].read((*items)[i], ctx, out); !r)
                return ReadFailure(inside(std::move(r.error()), fields[i].key));
        }
        if (items->size() > fields.size())
            return ReadFailure(invalid_length(items->size(), expected, v.end(), ctx));
        return {};
    }
    return ReadFailure(invalid_type(v, description, ctx));
}

template <typename T>
[[nodiscard]] ReadResult<T> read_record(
    const Value& v, std::string_view description, std::span<const Field<T>> fields, const ReadContext& ctx)
{
    T out {};
    if (auto r = read_fields<T>(v, description, fields, ctx, out); !r)
        return ReadFailure(std::move(r.error()));
    return out;
}

// One variant of an internally tagged enumeration held as T (usually a std::variant).
template <typename T> struct TaggedVariant {
    std::string_view tag;
    std::string_view description; // "struct variant QualityMode::Crf"; unused for variants without fields
    T (*make)(); // the variant with its fields defaulted
    std::span<const Field<T>> fields;
};

// An internally tagged enumeration: an object with a "type" member anywhere (the other members are the
// variant's fields), or an array holding the tag and then the fields in order.
template <typename T>
[[nodiscard]] ReadResult<T> read_tagged(
    const Value& v, std::string_view description, std::span<const TaggedVariant<T>> variants, const ReadContext& ctx)
{
    std::vector<std::string_view> names;
    names.reserve(variants.size());
    for (const auto& variant : variants)
        names.push_back(variant.tag);

    auto pick = [&](const Value& tag_value) -> ReadResult<const TaggedVariant<T>*> {
        const std::string* tag = tag_value.as_string();
        if (tag == nullptr)
            return ReadFailure(invalid_type(tag_value, "variant identifier", ctx));
        for (const auto& variant : variants) {
            if (variant.tag == *tag)
                return &variant;
        }
        return ReadFailure(unknown_variant(*tag, names, tag_value.end(), ctx));
    };

    if (const Object* members = v.as_object()) {
        const Value* tag_value = nullptr;
        for (const Member& m : *members) {
            if (m.key != "type")
                continue;
            if (tag_value != nullptr)
                return ReadFailure(duplicate_field("type", m.key_end, ctx));
            tag_value = &m.value;
        }
        if (tag_value == nullptr)
            return ReadFailure(missing_field("type", v.end(), ctx));
        auto variant = pick(*tag_value);
        if (!variant)
            return ReadFailure(inside(std::move(variant.error()), "type"));
        T out = (*variant)->make();
        if (!(*variant)->fields.empty()) {
            if (auto r = read_fields<T>(v, (*variant)->description, (*variant)->fields, ctx, out, "type"); !r)
                return ReadFailure(std::move(r.error()));
        }
        return out;
    }
    if (const Array* items = v.as_array()) {
        if (items->empty())
            return ReadFailure(invalid_length(0, description, v.end(), ctx));
        auto variant = pick(items->front());
        if (!variant)
            return ReadFailure(std::move(variant.error()));
        T out = (*variant)->make();
        if (!(*variant)->fields.empty()) {
            const Value rest(Array(items->begin() + 1, items->end()), v.end());
            if (auto r = read_fields<T>(rest, (*variant)->description, (*variant)->fields, ctx, out); !r)
                return ReadFailure(std::move(r.error()));
        }
        return out;
    }
    return ReadFailure(invalid_type(v, description, ctx));
}

// Parses `text` (keeping duplicate keys) and reads it with `read`; any failure becomes its text.
template <typename F>
[[nodiscard]] auto read_text(std::string_view text, F&& read) -> std::expected<
    typename decltype(read(std::declval<const Value&>(), std::declval<const ReadContext&>()))::value_type, std::string>
{
    auto parsed = parse(text, DuplicateKeys::Keep);
    if (!parsed)
        return std::unexpected(std::move(parsed.error()));
    const ReadContext ctx { Source::Text };
    auto r = read(*parsed, ctx);
    if (!r)
        return std::unexpected(r.error().text());
    return std::move(*r);
}

} // namespace reelmint::json
