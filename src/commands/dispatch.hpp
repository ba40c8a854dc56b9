#pragma once

#include "shell/api.hpp"

#include <span>
#include <string_view>

namespace reelmint::commands {

// The shell's invoke handler. A name in the command table (matched byte for byte) starts that command's task on
// the shell's executor, takes the invocation and returns true at once; any other name returns false and starts
// nothing. The task decodes the arguments (state first, then the arguments in their fixed order), runs the body
// and settles the responder exactly once.
bool dispatch_command(shell::Invocation& invocation);

// The names of the command table, in table order.
[[nodiscard]] std::span<const std::string_view> command_names() noexcept;

} // namespace reelmint::commands
