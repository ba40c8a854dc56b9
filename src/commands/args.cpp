#include "commands/args.hpp"

namespace reelmint::commands {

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
