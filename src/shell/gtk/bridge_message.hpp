#pragma once

// The wire format of a page call (docs/bridge.md): the message the page posts and the envelope it gets back.

#include "core/json.hpp"
#include "shell_api/api.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace reelmint::shell::gtk {

struct PageCall {
    std::string command;
    json::Value args;
};

// Reads {"cmd": string, "args": value}; a missing "args" is an empty object. The error is the rejection text.
[[nodiscard]] std::expected<PageCall, std::string> parse_page_call(std::string_view text);

// {"ok": result}, {"error": {"code","message"}} or {"reject": "text"}.
[[nodiscard]] std::string reply_envelope(Reply reply);

} // namespace reelmint::shell::gtk
