#include "commands/args.hpp"

#include <fmt/format.h>

namespace reelmint::commands {
namespace {

// The place of the first text holding a NUL within `value`, as "a.b[2]"; empty for `value` itself.
std::optional<std::string> nul_place(const json::Value& value)
{
    if (const std::string* text = value.as_string())
        return text->find('\0') == std::string::npos ? std::nullopt : std::optional<std::string>(std::in_place);
    const auto within = [](std::string outer, std::string inner) {
        if (inner.empty() || inner.starts_with('['))
            return outer + inner;
        return outer + "." + inner;
    };
    if (const json::Array* items = value.as_array()) {
        for (std::size_t i = 0; i < items->size(); ++i) {
            if (auto place = nul_place((*items)[i]))
                return within(fmt::format("[{}]", i), std::move(*place));
        }
    } else if (const json::Object* members = value.as_object()) {
        for (const json::Member& member : *members) {
            if (auto place = nul_place(member.value))
                return within(member.key, std::move(*place));
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> nul_refusal(const json::Value& value)
{
    auto place = nul_place(value);
    if (!place)
        return std::nullopt;
    constexpr std::string_view kWhy = "text with a NUL character, which no path or name can hold";
    return place->empty() ? std::string(kWhy) : fmt::format("{}: {}", *place, kWhy);
}

Decoded<const json::Value*> Arguments::find(std::string_view key, Presence presence) const
{
    // Bytes carry no keys: an optional argument is absent, so a command whose arguments are all optional answers
    // as it did before it had any; a required one cannot be read from them.
    if (std::holds_alternative<std::vector<std::uint8_t>>(m_payload)) {
        if (presence == Presence::Optional)
            return nullptr;
        return std::unexpected(shell::bytes_payload_text(m_command, key));
    }
    // Arguments that are not an object have no keys: every required argument is then missing.
    const json::Value* value = std::get<json::Value>(m_payload).find(key);
    if (value == nullptr && presence == Presence::Required)
        return std::unexpected(shell::missing_key_text(m_command, key));
    return value;
}

std::string Arguments::invalid(std::string_view key, std::string_view why) const
{
    return shell::invalid_argument_text(m_command, key, why);
}

} // namespace reelmint::commands
