#pragma once

// The desktop shell as the back end sees it. Nothing here knows about GTK: the window implements this interface,
// and so does the headless shell that tests and the window-less build use.

#include "core/error.hpp"
#include "core/json.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace reelmint::shell {

// The application's identifier: names its per-user data folder.
inline constexpr std::string_view kAppIdentifier = "app.reelmint.desktop";

// How a page call ends.
struct Reply {
    enum class Kind {
        Resolved, // body: the result's JSON text
        Rejected, // body: the {"code","message"} JSON text of an AppError
        RejectedText, // body: the shell's own plain text (unknown command, undecodable arguments, ...)
    };
    Kind kind = Kind::RejectedText;
    std::string body;
    friend bool operator==(const Reply&, const Reply&) = default;
};

// Settles one pending page call, exactly once. Settling consumes the responder (the methods are rvalue-only),
// and a responder dropped unsettled rejects the call itself, so no call can stay pending or be answered twice.
class Responder {
public:
    using Settle = std::move_only_function<void(Reply)>;

    Responder() = default;
    explicit Responder(Settle settle)
        : m_settle(std::move(settle))
    {
    }
    Responder(Responder&& other) noexcept
        : m_settle(std::exchange(other.m_settle, nullptr))
    {
    }
    Responder& operator=(Responder&& other) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    void resolve(std::string result_json) && { do_settle({ Reply::Kind::Resolved, std::move(result_json) }); }
    void reject(const AppError& error) && { do_settle({ Reply::Kind::Rejected, error.to_json() }); }
    void reject_text(std::string text) && { do_settle({ Reply::Kind::RejectedText, std::move(text) }); }
    void settle(Reply reply) &&;

    [[nodiscard]] bool pending() const noexcept { return static_cast<bool>(m_settle); }

private:
    void do_settle(Reply reply);
    Settle m_settle;
};

// What the page sent with a call: a JSON value (normally an object of arguments) or raw bytes.
using Payload = std::variant<json::Value, std::vector<std::uint8_t>>;

class Shell;

// One page call: the command name, its arguments and its responder. The shell that received it outlives the
// call's task.
struct Invocation {
    Shell* shell = nullptr;
    std::string command;
    Payload payload;
    Responder responder;
};

// Returns whether the name was handled; when it was, the invocation has been taken (moved out), otherwise the
// shell rejects it with command_not_found_text.
using InvokeHandler = std::function<bool(Invocation&)>;
// Run once, before any invocation is taken in; a failure text ends the program.
using SetupHook = std::function<std::expected<void, std::string>(Shell&)>;
// Run once on the way out of an orderly end (window closed, SIGTERM or SIGINT, relaunch), before the shell drops
// the shared states.
using ShutdownHook = std::function<void(Shell&)>;

class Shell {
public:
    virtual ~Shell() = default;

    // The per-user application data folder for kAppIdentifier, or why it cannot be resolved.
    [[nodiscard]] virtual std::expected<std::filesystem::path, std::string> app_data_dir() const = 0;
    // Sends an event to every listener of the page; callable from any thread.
    [[nodiscard]] virtual std::expected<void, std::string> emit(std::string_view event, std::string payload_json) = 0;
    // Runs work on a background thread (never the thread that takes in invocations).
    virtual void spawn(std::move_only_function<void()> task) = 0;
    // Brings the window to the front, as for a second start of the program; `startup_id` is the desktop's startup
    // notification id of that start (empty when it had none). Callable from any thread; a shell without a window
    // has nothing to show.
    virtual void present_window(const std::string& startup_id) { (void)startup_id; }

    // Shared state, one value per type. Registering a type twice keeps the first value and returns false.
    template <typename T> bool manage(std::shared_ptr<T> value)
    {
        return manage_raw(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
    }
    template <typename T> [[nodiscard]] std::shared_ptr<T> state() const
    {
        return std::static_pointer_cast<T>(state_raw(std::type_index(typeid(T))));
    }

protected:
    // Drops every registered state; a shell calls it first thing when it goes away, while it can still serve
    // the work that those states stop (an event forwarder still emitting, for one).
    void clear_states();

private:
    bool manage_raw(std::type_index type, std::shared_ptr<void> value);
    [[nodiscard]] std::shared_ptr<void> state_raw(std::type_index type) const;

    mutable std::mutex m_state_lock;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_states;
};

// The shell's own rejection texts.
[[nodiscard]] std::string command_not_found_text(std::string_view command);
[[nodiscard]] std::string shell_operation_unavailable_text(std::string_view operation);
[[nodiscard]] std::string missing_key_text(std::string_view command, std::string_view key);
[[nodiscard]] std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view why);
[[nodiscard]] std::string bytes_payload_text(std::string_view command, std::string_view key);
[[nodiscard]] std::string state_not_registered_text(std::string_view command);
[[nodiscard]] std::string unanswered_text();

} // namespace reelmint::shell
