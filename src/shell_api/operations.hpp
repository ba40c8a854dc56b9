#pragma once

// The shell's own operations: page calls named "shell|<operation>" (file dialogs, relaunch, the updater) that the
// shell answers itself instead of handing them to the back end's commands. Each shell declares its operations as
// a table of rows, like the command table; one routing function serves the window and the headless shell alike,
// so the headless tests cover the routing the window uses.

#include "shell_api/api.hpp"

#include <span>
#include <string_view>
#include <utility>

namespace reelmint::shell {

inline constexpr std::string_view kShellOperationPrefix = "shell|";

// One row: the operation's name (after the prefix) and what runs it. `Host` is the shell's own state.
template <typename Host> struct ShellOperation {
    std::string_view name;
    void (*run)(Host& host, Invocation invocation);
};

// Hands one page call to whoever answers it: a shell operation to its row, anything else to the back end's
// handler. A shell operation without a row, or a command the handler does not take, is rejected with its text.
template <typename Host>
void route_invocation(
    Host& host, std::span<const ShellOperation<Host>> operations, const InvokeHandler& invoke, Invocation invocation)
{
    if (invocation.command.starts_with(kShellOperationPrefix)) {
        const std::string_view name = std::string_view(invocation.command).substr(kShellOperationPrefix.size());
        for (const ShellOperation<Host>& row : operations) {
            if (row.name == name) {
                row.run(host, std::move(invocation));
                return;
            }
        }
        std::move(invocation.responder).reject_text(shell_operation_unavailable_text(name));
        return;
    }
    if (!invoke || !invoke(invocation))
        std::move(invocation.responder).reject_text(command_not_found_text(invocation.command));
}

} // namespace reelmint::shell
