#pragma once

#include "commands/args.hpp"
#include "shell_api/api.hpp"

#include <span>
#include <string_view>

namespace reelmint::commands {

// Whether a command needs the application state, and when it is looked up: before the arguments (a missing state is
// then the answer whatever the arguments), or after them.
enum class StateUse { None, BeforeArguments, AfterArguments };

// A command as the page sees it: its name, whether it needs the state and its arguments in decoding order.
struct CommandSpec {
    std::string_view name;
    StateUse state;
    std::span<const ArgSpec> arguments;
};

// The shell's invoke handler. A name in the command table (matched byte for byte) starts that command's task on
// the shell's executor, takes the invocation and returns true at once; any other name returns false and starts
// nothing. The task decodes the state and the arguments in the order its row declares them, runs the body only once
// all decoded, and settles the responder exactly once.
// Long calls (those that run media tools) go through the shell's LongCalls: a bounded number run at once, the
// others start in the order they came; quick calls never wait for them.
bool dispatch_command(shell::Invocation& invocation);

// The command table, in table order.
[[nodiscard]] std::span<const CommandSpec> command_table() noexcept;

// The names of the command table, in table order.
[[nodiscard]] std::span<const std::string_view> command_names() noexcept;

} // namespace reelmint::commands
