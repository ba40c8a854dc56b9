#include "commands/args.hpp"

#include "core/json_read.hpp"

namespace reelmint::commands {
namespace {

const json::ReadContext kArgument { json::Source::Argument };

template <typename T> std::expected<T, std::string> as_text(json::ReadResult<T> r)
{
    if (!r)
        return std::unexpected(r.error().text());
    return std::move(*r);
}

} // namespace

Decoded<const json::Value*> Arguments::find(std::string_view key, bool required) const
{
    if (std::holds_alternative<std::vector<std::uint8_t>>(m_payload))
        return std::unexpected(shell::bytes_payload_text(m_command, key));
    // Arguments that are not an object have no keys: every required argument is then missing.
    const json::Value* value = std::get<json::Value>(m_payload).find(key);
    if (value == nullptr && required)
        return std::unexpected(shell::missing_key_text(m_command, key));
    return value;
}

std::string Arguments::invalid(std::string_view key, std::string_view why) const
{
    return shell::invalid_argument_text(m_command, key, why);
}

template <typename T, typename Read> Decoded<T> Arguments::read(std::string_view key, Read&& read) const
{
    auto value = find(key, true);
    if (!value)
        return std::unexpected(std::move(value.error()));
    Decoded<T> decoded = read(**value);
    if (!decoded)
        return std::unexpected(invalid(key, decoded.error()));
    return decoded;
}

Decoded<std::string> Arguments::text(std::string_view key) const
{
    return read<std::string>(key, [](const json::Value& v) { return as_text(json::read_string(v, kArgument)); });
}

Decoded<Uuid> Arguments::uuid(std::string_view key) const
{
    return read<Uuid>(key, [](const json::Value& v) { return as_text(json::read_uuid(v, kArgument)); });
}

Decoded<bool> Arguments::boolean(std::string_view key) const
{
    return read<bool>(key, [](const json::Value& v) { return as_text(json::read_bool(v, kArgument)); });
}

Decoded<model::EncodingPreset> Arguments::preset(std::string_view key) const
{
    return read<model::EncodingPreset>(key, [](const json::Value& v) { return model::read_encoding_preset_arg(v); });
}

Decoded<model::AppSettings> Arguments::settings(std::string_view key) const
{
    return read<model::AppSettings>(key, [](const json::Value& v) { return model::read_app_settings_arg(v); });
}

Decoded<model::ExtractAudioParams> Arguments::extract_audio_params(std::string_view key) const
{
    return read<model::ExtractAudioParams>(
        key, [](const json::Value& v) { return model::read_extract_audio_params_arg(v); });
}

Decoded<model::MakeGifParams> Arguments::make_gif_params(std::string_view key) const
{
    return read<model::MakeGifParams>(key, [](const json::Value& v) { return model::read_make_gif_params_arg(v); });
}

Decoded<model::SpeedChangeParams> Arguments::speed_change_params(std::string_view key) const
{
    return read<model::SpeedChangeParams>(
        key, [](const json::Value& v) { return model::read_speed_change_params_arg(v); });
}

Decoded<std::optional<double>> Arguments::optional_number(std::string_view key) const
{
    auto value = find(key, false);
    if (!value)
        return std::unexpected(std::move(value.error()));
    if (*value == nullptr || (*value)->is_null())
        return std::optional<double> {};
    auto number = json::read_f64(**value, kArgument);
    if (!number)
        return std::unexpected(invalid(key, number.error().text()));
    return std::optional<double>(*number);
}

Decoded<std::optional<model::TrimRange>> Arguments::optional_trim(std::string_view key) const
{
    auto value = find(key, false);
    if (!value)
        return std::unexpected(std::move(value.error()));
    if (*value == nullptr || (*value)->is_null())
        return std::optional<model::TrimRange> {};
    auto trim = model::read_trim_range_value(**value, kArgument);
    if (!trim)
        return std::unexpected(invalid(key, trim.error().text()));
    return std::optional<model::TrimRange>(*trim);
}

} // namespace reelmint::commands
