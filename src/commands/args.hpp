#pragma once

// A page call's arguments: the kinds a command's table row declares, and decoding them by key. Every failure is the
// shell's plain text naming the command and the key; a body runs only after all of its arguments decoded.

#include "core/json_read.hpp"
#include "core/uuid.hpp"
#include "model/preset.hpp"
#include "model/settings.hpp"
#include "model/video.hpp"
#include "shell_api/api.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace reelmint::commands {

template <typename T> using Decoded = std::expected<T, std::string>;

// What an argument's value must read as.
enum class ArgKind {
    Text,
    TextList,
    Uuid,
    Boolean,
    Number,
    Preset,
    Settings,
    Trim,
    ExtractAudioParams,
    MakeGifParams,
    SpeedChangeParams,
};

// A required argument must be there. An optional one that is missing or null is absent; any other value must still
// read as its kind.
enum class Presence { Required, Optional };

// One argument of a command, as its table row declares it.
struct ArgSpec {
    std::string_view key;
    ArgKind kind;
    Presence presence;
};

namespace detail {

inline const json::ReadContext kArgument { json::Source::Argument };

template <typename T> Decoded<T> as_text(json::ReadResult<T> r)
{
    if (!r)
        return std::unexpected(r.error().text());
    return std::move(*r);
}

} // namespace detail

// Reads one value as `K`; a failure is the reader's own text, without the command and key.
template <ArgKind K> auto read_argument(const json::Value& v)
{
    using detail::as_text;
    using detail::kArgument;
    if constexpr (K == ArgKind::Text)
        return as_text(json::read_string(v, kArgument));
    else if constexpr (K == ArgKind::TextList)
        return as_text(json::read_list(v, kArgument, json::read_string));
    else if constexpr (K == ArgKind::Uuid)
        return as_text(json::read_uuid(v, kArgument));
    else if constexpr (K == ArgKind::Boolean)
        return as_text(json::read_bool(v, kArgument));
    else if constexpr (K == ArgKind::Number)
        return as_text(json::read_f64(v, kArgument));
    else if constexpr (K == ArgKind::Preset)
        return model::read_encoding_preset_arg(v);
    else if constexpr (K == ArgKind::Settings)
        return model::read_app_settings_arg(v);
    else if constexpr (K == ArgKind::Trim)
        return as_text(model::read_trim_range_value(v, kArgument));
    else if constexpr (K == ArgKind::ExtractAudioParams)
        return model::read_extract_audio_params_arg(v);
    else if constexpr (K == ArgKind::MakeGifParams)
        return model::read_make_gif_params_arg(v);
    else
        return model::read_speed_change_params_arg(v);
}

// The value a body receives for an argument: the kind's value, wrapped in std::optional when the argument is.
template <ArgKind K, Presence P>
using ArgValue = std::conditional_t<P == Presence::Optional,
    std::optional<typename decltype(read_argument<K>(std::declval<const json::Value&>()))::value_type>,
    typename decltype(read_argument<K>(std::declval<const json::Value&>()))::value_type>;

// Why `value` cannot be an argument because a text in it holds a NUL character, naming where ("outputPath: ...",
// "[2]: ..."); none when no text does.
[[nodiscard]] std::optional<std::string> nul_refusal(const json::Value& value);

class Arguments {
public:
    Arguments(std::string_view command, const shell::Payload& payload)
        : m_command(command)
        , m_payload(payload)
    {
    }

    template <ArgKind K, Presence P> [[nodiscard]] Decoded<ArgValue<K, P>> get(std::string_view key) const
    {
        auto value = find(key, P);
        if (!value)
            return std::unexpected(std::move(value.error()));
        if constexpr (P == Presence::Optional) {
            if (*value == nullptr || (*value)->is_null())
                return ArgValue<K, P> {};
        }
        // Refused whatever the kind: a path cut short at a NUL by the system calls below would name another file.
        if (auto nul = nul_refusal(**value))
            return std::unexpected(invalid(key, *nul));
        auto read = read_argument<K>(**value);
        if (!read)
            return std::unexpected(invalid(key, read.error()));
        return ArgValue<K, P>(std::move(*read));
    }

private:
    // The value under `key`; for an optional argument a missing key is nullptr, not a failure.
    [[nodiscard]] Decoded<const json::Value*> find(std::string_view key, Presence presence) const;
    [[nodiscard]] std::string invalid(std::string_view key, std::string_view why) const;

    std::string_view m_command;
    const shell::Payload& m_payload;
};

} // namespace reelmint::commands
