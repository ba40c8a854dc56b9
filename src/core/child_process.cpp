#include "core/child_process.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX gives no header for it

namespace reelmint {

namespace {

// The highest niceness Linux gives.
constexpr int kLowestPriority = 19;

std::error_code last_error() noexcept
{
    return { errno, std::system_category() };
}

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

// The program a bare name stands for, looked up on this process's PATH the way execvp does it (an entry that is
// there but not executable is skipped and reported as EACCES when nothing better turns up). The lookup happens
// before the child starts: up to its exec the child may only make plain system calls.
std::expected<std::string, std::error_code> resolve_program(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* path_value = std::getenv("PATH"); // NOLINT(concurrency-mt-unsafe): nothing here sets variables
    const std::string_view search = path_value != nullptr ? path_value : "/bin:/usr/bin";
    int failure = ENOENT;
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = search.find(':', from);
        std::string folder(
            search.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from));
        if (folder.empty())
            folder = ".";
        std::string candidate = folder + "/" + name;
        struct stat st { };
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
            failure = EACCES;
        }
        if (colon == std::string_view::npos)
            break;
        from = colon + 1;
    }
    return std::unexpected(std::error_code(failure, std::system_category()));
}

// What the child does with one output descriptor: -1 leaves it as inherited, else the descriptor to put in
// its place (a pipe's write end, or /dev/null opened in the child when `to_null`).
struct OutputPlan {
    int source = -1;
    bool to_null = false;
};

std::expected<OutputPlan, std::error_code> plan_output(ChildOutput mode, std::optional<Pipe>& pipe)
{
    switch (mode) {
    case ChildOutput::Inherit:
        return OutputPlan {};
    case ChildOutput::Null:
        return OutputPlan { -1, true };
    case ChildOutput::Pipe: {
        auto made = make_pipe();
        if (!made)
            return std::unexpected(made.error());
        pipe = std::move(*made);
        return OutputPlan { pipe->write.get(), false };
    }
    }
    return OutputPlan {};
}

// Blocks every signal on the calling thread while a child starts, so no handler of ours runs in the child
// before it has reset them; the old mask comes back when the guard goes.
class SignalBlock {
public:
    SignalBlock() noexcept
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &m_old);
    }
    ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t m_old {};
};

// What the child needs, prepared by the parent before the child starts.
struct ChildStart {
    pid_t parent = -1;
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    OutputPlan out;
    OutputPlan err;
    ChildPriority priority = ChildPriority::Normal;
    int report = -1;
};

// The child runs on a stack of its own inside this process's memory until exec (see spawn): the address checker
// must not mark that stack's frames, which no return ever clears, so the child's own functions go unchecked.
#define REELMINT_CHILD_CODE [[gnu::no_sanitize_address]]

// Tells the parent the errno of what failed and ends the child.
[[noreturn]] REELMINT_CHILD_CODE void report_and_exit(int report) noexcept
{
    const int error = errno;
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
}

// Puts one planned output in place of `target`; false with errno set when that fails.
REELMINT_CHILD_CODE bool place_output(OutputPlan plan, int target) noexcept
{
    int source = plan.source;
    if (plan.to_null) {
        source = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (source < 0)
            return false;
    }
    // dup2 clears close-on-exec on the target only; the originals still close at exec.
    return source < 0 || ::dup2(source, target) >= 0;
}

// The child, up to exec. Only plain system calls: it shares the parent's memory, and the parent may have had
// other threads holding locks when it started. On any failure the errno goes to the parent through `report` and
// the child exits 127.
REELMINT_CHILD_CODE int exec_child(void* start_data) noexcept
{
    const auto& start = *static_cast<const ChildStart*>(start_data);
    // Every signal back to its default, then nothing blocked: the tools must not inherit our ignored SIGPIPE.
    struct sigaction dfl { };
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        (void)::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    // The child dies with us, however we end (SIGKILL included). A parent that died before this line is caught
    // by the check after it: we would have been handed to another process by then.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        report_and_exit(start.report);
    if (::getppid() != start.parent)
        ::_exit(127);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0 || ::dup2(in, STDIN_FILENO) < 0)
        report_and_exit(start.report);
    if (!place_output(start.out, STDOUT_FILENO) || !place_output(start.err, STDERR_FILENO))
        report_and_exit(start.report);
    // The value is read and set whole (nice()'s -1 answer is ambiguous); errno tells getpriority's -1 apart. Only
    // a scheduling preference: where a sandbox refuses it, the child runs at the normal priority rather than not
    // at all.
    if (start.priority == ChildPriority::Background) {
        errno = 0;
        const int current = ::getpriority(PRIO_PROCESS, 0);
        if (current != -1 || errno == 0)
            (void)::setpriority(PRIO_PROCESS, 0, std::min(current + kBackgroundNiceness, kLowestPriority));
    }
    if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0)
        report_and_exit(start.report);
    ::execve(start.program, start.argv, start.envp);
    report_and_exit(start.report);
}

// The child's stack while it shares our memory; unmapped once the child has exec'd or ended.
class ChildStack {
public:
    static constexpr std::size_t kSize = 64 * 1024;

    ChildStack() noexcept
        : m_base(::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0))
    {
    }
    ~ChildStack()
    {
        if (m_base != MAP_FAILED)
            ::munmap(m_base, kSize);
    }
    ChildStack(const ChildStack&) = delete;
    ChildStack& operator=(const ChildStack&) = delete;

    [[nodiscard]] bool valid() const noexcept { return m_base != MAP_FAILED; }
    // Stacks grow down on every platform this builds for.
    [[nodiscard]] void* top() const noexcept { return static_cast<char*>(m_base) + kSize; }

private:
    void* m_base;
};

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

std::error_code write_all(int fd, std::string_view bytes) noexcept
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return last_error();
        if (n == 0)
            return std::make_error_code(std::errc::io_error);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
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
    auto program = resolve_program(options.argv.front());
    if (!program)
        return std::unexpected(program.error());

    std::optional<Pipe> out_pipe;
    std::optional<Pipe> err_pipe;
    auto out = plan_output(options.stdout_mode, out_pipe);
    if (!out)
        return std::unexpected(out.error());
    auto err = plan_output(options.stderr_mode, err_pipe);
    if (!err)
        return std::unexpected(err.error());
    // Closed by a successful exec: the parent reads the end of the stream, or the child's errno.
    auto report = make_pipe();
    if (!report)
        return std::unexpected(report.error());

    std::vector<char*> argv;
    argv.reserve(options.argv.size() + 1);
    for (const std::string& arg : options.argv)
        argv.push_back(const_cast<char*>(arg.c_str())); // execve's signature predates const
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

    // Started by hand rather than by posix_spawn, since only the child itself can ask to die with its parent; and
    // like posix_spawn, as a clone that shares our memory and stops us until it execs, not as a fork: a fork marks
    // every page of this process copy-on-write, so each later write to them faults (64 MB took 280 ms to write
    // again after one fork here, 4 ms without), and this process starts a child for every probe and conversion.
    // The death signal follows the thread that starts the child, so a child is owned and dropped on the thread
    // that started it (every caller here runs and waits for its child on one thread).
    const ChildStack stack;
    if (!stack.valid())
        return std::unexpected(last_error());
    ChildStart start { ::getpid(), program->c_str(), argv.data(), env, *out, *err, options.priority,
        report->write.get() };
    pid_t pid = -1;
    {
        const SignalBlock blocked;
        pid = ::clone(exec_child, stack.top(), CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    }
    if (pid < 0)
        return std::unexpected(last_error());

    ChildProcess child;
    child.m_pid = pid;
    // The write ends close here, so the parent sees the end of each stream when the child exits.
    report->write.reset();
    int child_error = 0;
    for (;;) {
        const ssize_t n = ::read(report->read.get(), &child_error, sizeof child_error);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != static_cast<ssize_t>(sizeof child_error))
            child_error = 0; // the end of the stream: exec succeeded
        break;
    }
    if (child_error != 0) {
        (void)child.wait();
        return std::unexpected(std::error_code(child_error, std::system_category()));
    }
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

std::expected<CapturedRun, std::error_code> run_and_capture(
    std::vector<std::string> argv, std::optional<std::chrono::milliseconds> time_limit, ChildPriority priority)
{
    using Clock = std::chrono::steady_clock;
    const std::optional<Clock::time_point> deadline
        = time_limit ? std::optional(Clock::now() + *time_limit) : std::nullopt;

    SpawnOptions options;
    options.argv = std::move(argv);
    options.priority = priority;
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
        int wait_ms = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0)
                return std::unexpected(std::make_error_code(std::errc::timed_out)); // `child` kills and reaps
            wait_ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000));
        }
        if (::poll(polled.data(), polled.size(), wait_ms) < 0) {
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
