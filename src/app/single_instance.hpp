#pragma once

// One program per data folder, and what a second start does about it: the program that holds the folder listens on a
// local socket of its own, and a second start on the same folder asks it to bring its window to the front (the
// desktop's convention for starting a program that already runs) instead of failing where nobody looks.

#include "core/child_process.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace reelmint::app {

// The socket file of the program that holds `folder`: named after the folder's identity on disk, so every spelling
// of one folder's path meets the same program, and kept in $XDG_RUNTIME_DIR when that is this user's own private
// folder, else in the data folder itself. Either folder is closed to other users, so no one else can take the
// address first. Empty when the folder is not there or the path would not fit a socket address.
[[nodiscard]] std::filesystem::path presence_address(const std::filesystem::path& folder);

// Serves the socket while it lives: each request from a process of this user is answered after `show` ran with the
// requester's startup notification id (empty when it had none). Requests from anyone else are refused unread. Made
// only by the holder of the folder's instance lock, which replaces whatever a program before it left at the address.
class PresenceListener {
public:
    using Show = std::function<void(const std::string& startup_id)>;
    PresenceListener(const std::filesystem::path& folder, Show show);
    ~PresenceListener();
    PresenceListener(const PresenceListener&) = delete;
    PresenceListener& operator=(const PresenceListener&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Asks the program that holds `folder` to show its window; true once it said it did.
[[nodiscard]] bool ask_running_copy_to_show(const std::filesystem::path& folder, const std::string& startup_id);

// The outcome of claiming the data folder at start.
struct Claimed {
    UniqueFd lock; // the instance lock, for the setup routine
};
struct HandedOver { }; // another program holds the folder and has brought its window to the front
struct ClaimRefused {
    std::string message; // why this start cannot go on, for the person who started it
    bool folder_unusable = false; // the lock itself could not be taken: no other program is involved
};
using Claim = std::variant<Claimed, HandedOver, ClaimRefused>;

// Takes `folder` for this process or hands the start over to the program that holds it. A holder that is still
// starting (its socket not yet open) is asked again until `patience` runs out; one that never answers, or a lock
// that cannot be taken for another reason, refuses the start with a message that says so.
[[nodiscard]] Claim claim_data_folder(
    const std::filesystem::path& folder, const std::string& startup_id, std::chrono::milliseconds patience);

} // namespace reelmint::app
