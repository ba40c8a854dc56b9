#include "core/child_process.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <utility>

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX gives no header for it

namespace reelmint {

namespace {

std::error_code last_error() noexcept
{
    return { errno, std::system_category() };
}

// posix_spawn's attribute and file-action objects, released on every path.
class SpawnFileActions {
public:
    SpawnFileActions() { m_error = posix_spawn_file_actions_init(&m_actions); }
    ~SpawnFileActions()
    {
        if (m_error == 0)
            posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    [[nodiscard]] int init_error() const noexcept { return m_error; }
    posix_spawn_file_actions_t* get() noexcept { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions {};
    int m_error = 0;
};

class SpawnAttr {
public:
    SpawnAttr() { m_error = posix_spawnattr_init(&m_attr); }
    ~SpawnAttr()
    {
        if (m_error == 0)
            posix_spawnattr_destroy(&m_attr);
    }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
    [[nodiscard]] int init_error() const noexcept { return m_error; }
    posix_spawnattr_t* get() noexcept { return &m_attr; }

private:
    posix_spawnattr_t m_attr {};
    int m_error = 0;
};

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

std::expected<Pipe, std::error_code> make_pipe() noexcept
{
    std::array<int, 2> fds {};
    if (pipe2(fds.data(), O_CLOEXEC) != 0)
        return std::unexpected(last_error());
    return Pipe { UniqueFd(fds[0]), UniqueFd(fds[1]) };
}

// Arranges one of the child's output descriptors; `pipe` receives the pipe when one is made.
std::error_code plan_output(
    ChildOutput mode, int target_fd, SpawnFileActions& actions, std::optional<Pipe>& pipe) noexcept
{
    switch (mode) {
    case ChildOutput::Inherit:
        return {};
    case ChildOutput::Null:
        if (int rc = posix_spawn_file_actions_addopen(actions.get(), target_fd, "/dev/null", O_WRONLY, 0); rc != 0)
            return { rc, std::system_category() };
        return {};
    case ChildOutput::Pipe: {
        auto made = make_pipe();
        if (!made)
            return made.error();
        // dup2 in the child clears close-on-exec on the target only; the originals still close at exec.
        if (int rc = posix_spawn_file_actions_adddup2(actions.get(), made->write.get(), target_fd); rc != 0)
            return { rc, std::system_category() };
        pipe = std::move(*made);
        return {};
    }
    }
    return {};
}

} // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

int UniqueFd::release() noexcept
{
    return std::exchange(m_fd, -1);
}

void UniqueFd::reset(int fd) noexcept
{
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

std::expected<std::size_t, std::error_code> read_some(int fd, char* buffer, std::size_t size) noexcept
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return std::unexpected(last_error());
    }
}

ExitStatus ExitStatus::from_wait_status(int status) noexcept
{
    ExitStatus s;
    s.raw = status;
    if (WIFEXITED(status))
        s.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        s.term_signal = WTERMSIG(status);
    return s;
}

std::expected<ChildProcess, std::error_code> ChildProcess::spawn(const SpawnOptions& options)
{
    if (options.argv.empty() || options.argv.front().empty())
        return std::unexpected(std::error_code(ENOENT, std::system_category()));

    SpawnFileActions actions;
    if (actions.init_error() != 0)
        return std::unexpected(std::error_code(actions.init_error(), std::system_category()));
    SpawnAttr attr;
    if (attr.init_error() != 0)
        return std::unexpected(std::error_code(attr.init_error(), std::system_category()));

    // The child starts clean whatever this process did to its signals: nothing blocked, nothing ignored. Tools
    // that inherit an ignored SIGPIPE would otherwise go on writing into closed pipes.
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    sigset_t all_signals;
    sigfillset(&all_signals);
    if (int rc = posix_spawnattr_setsigmask(attr.get(), &empty_mask); rc != 0)
        return std::unexpected(std::error_code(rc, std::system_category()));
    if (int rc = posix_spawnattr_setsigdefault(attr.get(), &all_signals); rc != 0)
        return std::unexpected(std::error_code(rc, std::system_category()));
    if (int rc = posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF); rc != 0)
        return std::unexpected(std::error_code(rc, std::system_category()));

    if (int rc = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0); rc != 0)
        return std::unexpected(std::error_code(rc, std::system_category()));
    std::optional<Pipe> out_pipe;
    std::optional<Pipe> err_pipe;
    if (auto ec = plan_output(options.stdout_mode, STDOUT_FILENO, actions, out_pipe))
        return std::unexpected(ec);
    if (auto ec = plan_output(options.stderr_mode, STDERR_FILENO, actions, err_pipe))
        return std::unexpected(ec);

    std::vector<char*> argv;
    argv.reserve(options.argv.size() + 1);
    for (const std::string& arg : options.argv)
        argv.push_back(const_cast<char*>(arg.c_str())); // posix_spawn's signature predates const
    argv.push_back(nullptr);

    std::vector<char*> envp;
    char** env = environ;
    if (options.env) {
        envp.reserve(options.env->size() + 1);
        for (const std::string& entry : *options.env)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        env = envp.data();
    }

    pid_t pid = -1;
    const bool search_path = options.argv.front().find('/') == std::string::npos;
    const int rc = search_path ? posix_spawnp(&pid, argv[0], actions.get(), attr.get(), argv.data(), env)
                               : posix_spawn(&pid, argv[0], actions.get(), attr.get(), argv.data(), env);
    if (rc != 0)
        return std::unexpected(std::error_code(rc, std::system_category()));

    ChildProcess child;
    child.m_pid = pid;
    // The write ends close here, so the parent sees the end of each stream when the child exits.
    if (out_pipe)
        child.m_stdout = std::move(out_pipe->read);
    if (err_pipe)
        child.m_stderr = std::move(err_pipe->read);
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_status(std::exchange(other.m_status, std::nullopt))
    , m_stdout(std::move(other.m_stdout))
    , m_stderr(std::move(other.m_stderr))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        kill_and_reap();
        m_pid = std::exchange(other.m_pid, -1);
        m_status = std::exchange(other.m_status, std::nullopt);
        m_stdout = std::move(other.m_stdout);
        m_stderr = std::move(other.m_stderr);
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    kill_and_reap();
}

void ChildProcess::kill_and_reap() noexcept
{
    if (m_pid <= 0)
        return;
    (void)kill();
    (void)wait();
}

std::error_code ChildProcess::kill() noexcept
{
    if (m_pid <= 0)
        return {};
    if (::kill(m_pid, SIGKILL) != 0)
        return last_error();
    return {};
}

std::expected<ExitStatus, std::error_code> ChildProcess::wait() noexcept
{
    if (m_pid <= 0) {
        if (m_status)
            return *m_status;
        return std::unexpected(std::error_code(ECHILD, std::system_category()));
    }
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(m_pid, &status, 0);
        if (r == m_pid)
            break;
        if (r < 0 && errno == EINTR)
            continue;
        const std::error_code ec = last_error();
        // ECHILD: the child is no longer ours to wait for (reaped elsewhere); never signal that pid again.
        if (ec.value() == ECHILD)
            m_pid = -1;
        return std::unexpected(ec);
    }
    m_pid = -1;
    m_status = ExitStatus::from_wait_status(status);
    return *m_status;
}

std::expected<CapturedRun, std::error_code> run_and_capture(std::vector<std::string> argv)
{
    SpawnOptions options;
    options.argv = std::move(argv);
    auto spawned = ChildProcess::spawn(options);
    if (!spawned)
        return std::unexpected(spawned.error());
    ChildProcess child = std::move(*spawned);

    CapturedRun run;
    std::array<UniqueFd, 2> fds { child.take_stdout(), child.take_stderr() };
    std::array<std::string*, 2> sinks { &run.out, &run.err };
    std::array<char, 8192> buffer {};
    while (fds[0] || fds[1]) {
        std::array<pollfd, 2> polled {};
        for (std::size_t i = 0; i < 2; ++i)
            polled[i] = pollfd { fds[i] ? fds[i].get() : -1, POLLIN, 0 };
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_error());
        }
        for (std::size_t i = 0; i < 2; ++i) {
            if (!fds[i] || polled[i].revents == 0)
                continue;
            auto n = read_some(fds[i].get(), buffer.data(), buffer.size());
            if (!n)
                return std::unexpected(n.error());
            if (*n == 0)
                fds[i].reset();
            else
                sinks[i]->append(buffer.data(), *n);
        }
    }
    auto status = child.wait();
    if (!status)
        return std::unexpected(status.error());
    run.status = *status;
    return run;
}

} // namespace reelmint
