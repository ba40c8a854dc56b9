#pragma once

// Building blocks for the records' field tables: each turns a value reader into the setter a json::Field
// holds, so a record's reader is just its table of keys in member order.

#include "core/json_read.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <variant>

namespace reelmint::model::detail {

template <typename> struct MemberOf;
template <typename C, typename M> struct MemberOf<M C::*> {
    using Class = C;
    using Type = M;
};

// Reads a value with `Read` into the record member `Member`.
template <auto Member, auto Read>
json::ReadResult<void> set_field(
    const json::Value& v, const json::ReadContext& ctx, typename MemberOf<decltype(Member)>::Class& out)
{
    auto r = Read(v, ctx);
    if (!r)
        return json::ReadFailure(std::move(r.error()));
    out.*Member = std::move(*r);
    return {};
}

// Reads a value with `Read` into the member `Member` of the alternative currently held by the variant `out`
// (the tagged reader has already made it the right one).
template <typename V, auto Member, auto Read>
json::ReadResult<void> set_variant_field(const json::Value& v, const json::ReadContext& ctx, V& out)
{
    using Alt = typename MemberOf<decltype(Member)>::Class;
    auto r = Read(v, ctx);
    if (!r)
        return json::ReadFailure(std::move(r.error()));
    if (auto* alt = std::get_if<Alt>(&out))
        alt->*Member = std::move(*r);
    return {};
}

// null (or, in an object, a missing key) is the absent value.
template <auto Read> auto read_nullable(const json::Value& v, const json::ReadContext& ctx)
{
    return json::read_optional(v, ctx, Read);
}

template <auto Read> auto read_list_of(const json::Value& v, const json::ReadContext& ctx)
{
    return json::read_list(v, ctx, Read);
}

// A unit enumeration: its JSON strings in enumerator order and the description used when the value is of the
// wrong type.
template <typename E, std::size_t N> struct EnumNames {
    std::array<std::string_view, N> names;
    std::string_view description;

    [[nodiscard]] constexpr std::string_view operator[](E v) const { return names[static_cast<std::size_t>(v)]; }
};

template <typename E, std::size_t N>
json::ReadResult<E> read_named(const json::Value& v, const json::ReadContext& ctx, const EnumNames<E, N>& names)
{
    return json::read_enum<E>(v, names.names, names.description, ctx);
}

// The reader of the enumeration whose names are the constant `Names`.
template <const auto& Names> auto read_enum_value(const json::Value& v, const json::ReadContext& ctx)
{
    return read_named(v, ctx, Names);
}

} // namespace reelmint::model::detail
