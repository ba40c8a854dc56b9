#include "shell/gtk/bridge_message.hpp"

namespace reelmint::shell::gtk {

std::expected<PageCall, std::string> parse_page_call(std::string_view text)
{
    // Arguments resolve a repeated key to its last value, as every command argument does.
    auto message = json::parse(text, json::DuplicateKeys::LastWins);
    if (!message)
        return std::unexpected("invalid page call: " + message.error());
    if (message->as_object() == nullptr)
        return std::unexpected(std::string("invalid page call: expected an object"));
    const json::Value* command = message->find("cmd");
    if (command == nullptr || command->as_string() == nullptr)
        return std::unexpected(std::string("invalid page call: \"cmd\" must be a string"));
    PageCall call { *command->as_string(), json::Value(json::Object {}) };
    if (const json::Value* args = message->find("args"); args != nullptr)
        call.args = *args;
    return call;
}

std::string reply_envelope(Reply reply)
{
    // A result or error is wrapped in its own buffer: a list of thousands of jobs is megabytes, and its writer left
    // room behind it, so the wrapping moves it there rather than copying it into new memory.
    std::string out;
    switch (reply.kind) {
    case Reply::Kind::Resolved:
        out = std::move(reply.body);
        out.insert(0, "{\"ok\":");
        out += '}';
        break;
    case Reply::Kind::Rejected:
        out = std::move(reply.body);
        out.insert(0, "{\"error\":");
        out += '}';
        break;
    case Reply::Kind::RejectedText:
        out = "{\"reject\":";
        json::append_quoted(out, reply.body);
        out += "}";
        break;
    }
    return out;
}

} // namespace reelmint::shell::gtk
