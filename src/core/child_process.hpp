#pragma once

// Child processes: argv vectors only (never a shell), standard input from /dev/null, every descriptor we open
// close-on-exec, and a child that is killed and reaped when its owner lets go of it.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace reelmint {

// Owns one file descriptor.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept
        : m_fd(fd)
    {
    }
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(other.release())
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    [[nodiscard]] int get() const noexcept { return m_fd; }
    [[nodiscard]] bool valid() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return valid(); }
    [[nodiscard]] int release() noexcept;
    void reset(int fd = -1) noexcept;

private:
    int m_fd = -1;
};

// Reads from `fd`, retrying on EINTR. Returns the byte count (0 at the end of the stream) or the error.
[[nodiscard]] std::expected<std::size_t, std::error_code> read_some(int fd, char* buffer, std::size_t size) noexcept;

// Writes all of `bytes` to `fd`, retrying on EINTR and after short writes. Returns the error, if any (a write
// that makes no progress is an I/O error).
[[nodiscard]] std::error_code write_all(int fd, std::string_view bytes) noexcept;

// What becomes of the child's standard output or standard error.
enum class ChildOutput {
    Null, // /dev/null
    Pipe, // a pipe whose read end the parent takes with take_stdout()/take_stderr()
    Inherit, // the parent's own descriptor
};

// How the scheduler treats a child. Encodes, previews and probes run in the background: eight software encoders
// can fill every core, and the window (its GTK loop and WebKit's page process) must still get the processor at
// once when the user acts. A launcher of the user's own programs keeps the normal priority, since what it starts
// inherits it.
enum class ChildPriority {
    Normal, // the parent's own niceness
    Background, // kBackgroundNiceness more than the parent's
};

// Added to the parent's niceness for a background child: its weight drops to about a tenth of the window's.
inline constexpr int kBackgroundNiceness = 10;

struct SpawnOptions {
    // argv[0] is the program: a path containing "/" is run as it is; a bare name is looked up on PATH.
    std::vector<std::string> argv;
    // The child's whole environment as "NAME=value" entries; absent keeps the parent's.
    std::optional<std::vector<std::string>> env;
    ChildOutput stdout_mode = ChildOutput::Pipe;
    ChildOutput stderr_mode = ChildOutput::Pipe;
    ChildPriority priority = ChildPriority::Normal;
};

// How a child ended.
struct ExitStatus {
    int raw = 0; // the wait status as waitpid() gave it
    std::optional<int> exit_code; // set when the child exited normally
    std::optional<int> term_signal; // set when a signal ended it

    [[nodiscard]] bool success() const noexcept { return exit_code == 0; }
    [[nodiscard]] static ExitStatus from_wait_status(int status) noexcept;
};

class ChildProcess {
public:
    // Starts the child with a cleared signal mask and every signal at its default disposition (SIGPIPE included,
    // whatever the parent ignores). The child is killed when this process ends, however it ends (SIGKILL
    // included), or when the thread that started it ends: start, wait for and drop a child on one thread. A
    // failure to start (program missing, not executable) is the error.
    [[nodiscard]] static std::expected<ChildProcess, std::error_code> spawn(const SpawnOptions& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills (SIGKILL) and reaps a child that has not been waited for.
    ~ChildProcess();

    // -1 once reaped (or moved from).
    [[nodiscard]] pid_t pid() const noexcept { return m_pid; }
    [[nodiscard]] bool running() const noexcept { return m_pid > 0; }

    // The read ends of the piped outputs; invalid when not piped or already taken.
    [[nodiscard]] UniqueFd take_stdout() noexcept { return std::move(m_stdout); }
    [[nodiscard]] UniqueFd take_stderr() noexcept { return std::move(m_stderr); }

    // SIGKILL to a child not yet reaped; a reaped child is left alone (its pid may belong to someone else now).
    std::error_code kill() noexcept;
    // Blocks until the child ends, then reaps it. Waiting again returns the recorded status.
    [[nodiscard]] std::expected<ExitStatus, std::error_code> wait() noexcept;

private:
    ChildProcess() = default;
    void kill_and_reap() noexcept;

    pid_t m_pid = -1;
    std::optional<ExitStatus> m_status;
    UniqueFd m_stdout;
    UniqueFd m_stderr;
};

// Everything a finished child wrote.
struct CapturedRun {
    ExitStatus status;
    std::string out;
    std::string err;
};

// Runs a child with both outputs piped, reads them whole (no deadlock however much either one writes) and reaps
// it. Starting, reading or waiting failures are the error; the child never outlives the call. With a time limit,
// a child whose outputs are still open when it passes is killed and the error is std::errc::timed_out.
[[nodiscard]] std::expected<CapturedRun, std::error_code> run_and_capture(std::vector<std::string> argv,
    std::optional<std::chrono::milliseconds> time_limit = std::nullopt, ChildPriority priority = ChildPriority::Normal);

} // namespace reelmint
