/*
 * Implements the Responder's settle-once logic, the Shell's type-keyed shared state guarded by one
 * mutex, and the shell's fixed rejection texts.
 */
#include "shell_api/api.hpp"

#include <fmt/format.h>

namespace reelmint::shell {

Responder& Responder::operator=(Responder&& other) noexcept
{
    if (this != &other) {
        // The responder being overwritten may still hold an unanswered call, so that call is
        // rejected first rather than dropped. Assigning a responder to itself changes nothing.
        if (m_settle)
            do_settle({ Reply::Kind::RejectedText, unanswered_text() });
        m_settle = std::exchange(other.m_settle, nullptr);
    }
    return *this;
}

Responder::~Responder()
{
    if (m_settle)
        do_settle({ Reply::Kind::RejectedText, unanswered_text() });
}

void Responder::settle(Reply reply) &&
{
    do_settle(std::move(reply));
}

void Responder::do_settle(Reply reply)
{
    // Taken out first, so a settle function that throws or re-enters cannot answer twice.
    Settle settle = std::exchange(m_settle, nullptr);
    // A default-constructed or already-settled responder holds no function, so settling it again
    // does nothing.
    if (settle)
        settle(std::move(reply));
}

bool Shell::manage_raw(std::type_index type, std::shared_ptr<void> value)
{
    const std::scoped_lock lock(m_state_lock);
    // try_emplace inserts only when the type is absent, which is how the first registration wins.
    return m_states.try_emplace(type, std::move(value)).second;
}

void Shell::clear_states()
{
    std::unordered_map<std::type_index, std::shared_ptr<void>> states;
    {
        const std::scoped_lock lock(m_state_lock);
        states.swap(m_states);
    }
    // Destroyed here, outside the lock: their destructors may wait for threads that look up state.
}

std::shared_ptr<void> Shell::state_raw(std::type_index type) const
{
    const std::scoped_lock lock(m_state_lock);
    const auto it = m_states.find(type);
    // Returns a shared owner, so a state looked up before clear_states stays alive for its holder
    // after the map is emptied. Returns nullptr when the type was never registered.
    return it == m_states.end() ? nullptr : it->second;
}

std::string command_not_found_text(std::string_view command)
{
    return fmt::format("command {} not found", command);
}

std::string shell_operation_unavailable_text(std::string_view operation)
{
    return fmt::format("shell operation {} is not available", operation);
}

// For command "open" and key "path", this gives "invalid args `path` for command `open`: command
// open missing required key path".
std::string missing_key_text(std::string_view command, std::string_view key)
{
    return fmt::format(
        "invalid args `{}` for command `{}`: command {} missing required key {}", key, command, command, key);
}

std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view why)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
}

std::string bytes_payload_text(std::string_view command, std::string_view key)
{
    return fmt::format("invalid args `{}` for command `{}`: expected a JSON object, got raw bytes", key, command);
}

std::string state_not_registered_text(std::string_view command)
{
    return fmt::format("state not registered for command `{}`: the application has not finished starting", command);
}

std::string unanswered_text()
{
    return "the command ended without an answer";
}

} // namespace reelmint::shell
