/*
 * Tests that ChildProcess and run_and_capture start real programs the way the rest of the code
 * relies on. They check piped or discarded output, decoded exit codes and signal deaths, start
 * failures returned as errno values, a replaced environment and a PATH search. They also check
 * that signal settings and open descriptors do not carry over into children, and that a dropped,
 * moved-over or killed child is killed and reaped. The last tests cover a child outliving a
 * SIGKILLed parent, both streams read at once, lowered priority for background children, and this
 * process's memory staying writable without extra page faults after a start.
 */
#include "core/child_process.hpp"

#include "support/process.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace reelmint {
namespace {

using ffmpeg::testing::process_exists;
using ffmpeg::testing::TempDir;

// Builds options that set only argv; every other field keeps the default that SpawnOptions gives
// it.
SpawnOptions command(std::vector<std::string> argv)
{
    SpawnOptions options;
    options.argv = std::move(argv);
    return options;
}

// Takes the descriptor by value, so the caller hands it over.
std::string read_all(UniqueFd fd)
{
    std::string out;
    char buffer[4096];
    while (true) {
        // Reads in 4096-byte chunks; a failed read and end of file (zero bytes) both end the loop,
        // and a failure returns whatever was read so far without reporting it.
        auto n = read_some(fd.get(), buffer, sizeof buffer);
        if (!n || *n == 0)
            return out;
        out.append(buffer, *n);
    }
}

TEST(ChildProcess, PipesOutputsAndDecodesExitStatus)
{
    // Each stream goes to its own pipe; reading stdout to the end before stderr cannot stall here
    // because each stream carries only a few bytes.
    auto child = ChildProcess::spawn(command({ "/bin/sh", "-c", "echo out; echo err >&2; exit 7" }));
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(read_all(child->take_stdout()), "out\n");
    EXPECT_EQ(read_all(child->take_stderr()), "err\n");
    auto status = child->wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->exit_code, 7);
    EXPECT_FALSE(status->success());
    EXPECT_FALSE(child->running());
    EXPECT_EQ(child->wait()->exit_code, 7) << "waiting again gives the recorded status";
}

TEST(ChildProcess, SignalDeathIsReportedAsSignal)
{
    // $$ is the shell's own pid, so the shell sends SIGTERM to itself; the status then carries the
    // signal and no exit code.
    auto child = ChildProcess::spawn(command({ "/bin/sh", "-c", "kill -TERM $$" }));
    ASSERT_TRUE(child.has_value());
    auto status = child->wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->exit_code, std::nullopt);
    EXPECT_EQ(status->term_signal, SIGTERM);
}

TEST(ChildProcess, StartFailuresAreErrors)
{
    TempDir dir;
    ffmpeg::testing::write_file(dir / "not-executable", "#!/bin/sh\n");
    // A path that does not exist must come back as ENOENT, and the file written without an execute
    // bit as EACCES.
    auto missing = ChildProcess::spawn(command({ (dir / "missing").string() }));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().value(), ENOENT);
    auto denied = ChildProcess::spawn(command({ (dir / "not-executable").string() }));
    ASSERT_FALSE(denied.has_value());
    EXPECT_EQ(denied.error().value(), EACCES);
    // For a directory and for an empty argv only the failure itself is checked, not which error
    // code it carries.
    auto folder = ChildProcess::spawn(command({ dir.path().string() }));
    EXPECT_FALSE(folder.has_value());
    EXPECT_FALSE(ChildProcess::spawn(command({})).has_value());
}

TEST(ChildProcess, StdinIsNullAndEnvironmentCanBeReplaced)
{
    SpawnOptions options;
    // cat copies standard input; with a null stdin it sees end of file at once, so the output
    // holds only the echoed line.
    options.argv = { "/bin/sh", "-c", "cat; echo \"[$REELMINT_X]\"" };
    // The environment is replaced as a whole: the child sees only these two variables, so PATH is
    // listed for cat to be found.
    options.env = std::vector<std::string> { "REELMINT_X=42", "PATH=/usr/bin:/bin" };
    auto child = ChildProcess::spawn(options);
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(read_all(child->take_stdout()), "[42]\n");
    EXPECT_TRUE(child->wait()->success());
}

TEST(ChildProcess, BareNamesAreSearchedOnPath)
{
    // The bare name sh is found only through a PATH search.
    auto run = run_and_capture({ "sh", "-c", "echo hi" });
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->out, "hi\n");
}

TEST(ChildProcess, ChildStartsWithDefaultSignalsEvenWhenTheParentIgnoresThem)
{
    // The parent ignores SIGPIPE and blocks SIGTERM; neither may reach the child.
    struct sigaction old_action { };
    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    // Both changes are made before either child starts and undone right after, so the rest of the
    // suite runs with the usual settings.
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old_action), 0);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigset_t old_mask;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old_mask), 0);

    // SigBlk and SigIgn in /proc/self/status are hex masks of the signals the child blocks and
    // ignores.
    auto run = run_and_capture({ "/bin/sh", "-c", "grep -E '^(SigBlk|SigIgn)' /proc/self/status" });
    // yes writes without end into a piped stdout; its stderr goes to null.
    auto pipe_writer
        = ChildProcess::spawn({ { "/bin/sh", "-c", "exec yes" }, std::nullopt, ChildOutput::Pipe, ChildOutput::Null });

    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGPIPE, &old_action, nullptr);

    ASSERT_TRUE(run.has_value());
    // The standard signals 1-31; the ones above belong to the C library and the real-time range.
    const auto standard_bits = [&](std::string_view key) {
        const std::size_t at = run->out.find(key);
        EXPECT_NE(at, std::string::npos) << run->out;
        // A missing key gives all ones, so the expectation fails instead of passing on zero.
        // Signal n is bit n-1: SIGPIPE (13) is 0x1000 and SIGTERM (15) is 0x4000, and both fall
        // inside 0x7FFFFFFF.
        return at == std::string::npos ? ~0ULL
                                       : std::stoull(run->out.substr(at + key.size(), 16), nullptr, 16) & 0x7FFFFFFFULL;
    };
    EXPECT_EQ(standard_bits("SigBlk:\t"), 0U) << run->out;
    EXPECT_EQ(standard_bits("SigIgn:\t"), 0U) << run->out;

    // A child writing into a closed pipe dies of SIGPIPE instead of spinning on EPIPE.
    ASSERT_TRUE(pipe_writer.has_value());
    // Closing the only read end makes yes's next write hit a pipe with no reader.
    pipe_writer->take_stdout().reset();
    auto status = pipe_writer->wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->term_signal, SIGPIPE);
}

TEST(ChildProcess, DescriptorsDoNotLeakIntoChildren)
{
    // The read ends this process holds for one child must not show up in the next child's table.
    auto holder = ChildProcess::spawn(command({ "/bin/sh", "-c", "exec sleep 5" }));
    ASSERT_TRUE(holder.has_value());
    UniqueFd out = holder->take_stdout();
    // Linux shows a pipe descriptor as pipe:[inode], so this text names this particular pipe.
    const auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(out.get()));
    ASSERT_TRUE(target.string().starts_with("pipe:")) << target;

    auto run = run_and_capture({ "/bin/sh", "-c", "for f in /proc/$$/fd/*; do readlink $f; done" });
    ASSERT_TRUE(run.has_value());
    // Finding its own pipe proves the listing worked, so the empty search on the next line means
    // something.
    EXPECT_NE(run->out.find("pipe:"), std::string::npos) << "its own output pipe is listed: " << run->out;
    EXPECT_EQ(run->out.find(target.string()), std::string::npos) << run->out;
}

TEST(ChildProcess, DroppingKillsAndReaps)
{
    pid_t pid = -1;
    {
        auto child = ChildProcess::spawn(command({ "/bin/sh", "-c", "exec sleep 30" }));
        ASSERT_TRUE(child.has_value());
        pid = child->pid();
        ASSERT_TRUE(process_exists(pid));
    }
    // Leaving the scope must both kill the child and reap it; a zombie would still show up as an
    // existing process.
    EXPECT_FALSE(process_exists(pid)) << "killed and reaped, not left as a zombie";
    // ECHILD shows that this process no longer has an unreaped child with that pid.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcess, MoveTransfersOwnership)
{
    auto spawned = ChildProcess::spawn(command({ "/bin/sh", "-c", "exec sleep 30" }));
    ASSERT_TRUE(spawned.has_value());
    const pid_t first = spawned->pid();
    ChildProcess a = std::move(*spawned);
    // The moved-from object no longer counts as running a child.
    EXPECT_FALSE(spawned->running());
    EXPECT_EQ(a.pid(), first);

    auto other = ChildProcess::spawn(command({ "/bin/true" }));
    ASSERT_TRUE(other.has_value());
    a = std::move(*other); // the sleeping child is killed and reaped here
    EXPECT_FALSE(process_exists(first));
    EXPECT_TRUE(a.wait()->success());
}

TEST(ChildProcess, KillEndsTheChild)
{
    auto child = ChildProcess::spawn(command({ "/bin/sh", "-c", "exec sleep 30" }));
    ASSERT_TRUE(child.has_value());
    const auto start = std::chrono::steady_clock::now();
    // kill returns a value that tests false when it succeeds.
    EXPECT_FALSE(child->kill());
    auto status = child->wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->term_signal, SIGKILL);
    // Well under the 30 seconds of sleep, so the wait returns because of the kill and not because
    // the sleep ended.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(child->kill()) << "a reaped child is left alone";
}

// Whether a process is gone: no entry, or a zombie waiting for whoever inherited it.
bool process_gone(pid_t pid)
{
    // An unreadable stat file means there is no process with that pid.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // The state letter comes two characters after the last ')': in "1234 (sleep) S ..." it is 'S'.
    // Searching from the end copes with a command name that holds ')' or spaces.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(ChildProcess, ChildDiesWithItsParentEvenOnSigkill)
{
    // Runs the holder program, which prints the pid of the sleep it started and then waits
    // forever.
    auto holder = ChildProcess::spawn(command({ REELMINT_CHILD_HOLDER }));
    ASSERT_TRUE(holder.has_value());
    std::string line;
    {
        UniqueFd out = holder->take_stdout();
        char c = 0;
        // Reads one byte at a time up to the newline, so nothing past the pid line is consumed.
        while (read_some(out.get(), &c, 1).value_or(0) == 1 && c != '\n')
            line.push_back(c);
    }
    ASSERT_FALSE(line.empty()) << "the holder started its child";
    const pid_t grandchild = std::stoi(line);
    ASSERT_FALSE(process_gone(grandchild));

    // SIGKILL cannot be caught, so the holder runs none of its own cleanup before it dies.
    ASSERT_FALSE(holder->kill());
    EXPECT_EQ(holder->wait()->term_signal, SIGKILL);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 20 ms for up to 20 seconds. A zombie counts as gone, because its new parent may
    // not reap it at once.
    while (!process_gone(grandchild) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(process_gone(grandchild)) << "the child of a killed program is not left running";
    // Kills the sleep anyway so that a failed run does not leave it behind for 600 seconds.
    if (!process_gone(grandchild))
        ::kill(grandchild, SIGKILL);
}

TEST(RunAndCapture, ReadsBothStreamsWhole)
{
    // Far more than a pipe holds, on both streams at once: reading one to the end first would deadlock.
    auto run = run_and_capture({ "/bin/sh", "-c",
        "head -c 300000 /dev/zero | tr '\\0' a; head -c 300000 /dev/zero | tr '\\0' b >&2; "
        "head -c 300000 /dev/zero | tr '\\0' c; exit 3" });
    ASSERT_TRUE(run.has_value());
    // stdout carries the a's and then the c's, 300000 each, while stderr carries only the b's.
    EXPECT_EQ(run->out.size(), 600000U);
    EXPECT_EQ(run->err, std::string(300000, 'b'));
    EXPECT_EQ(run->status.exit_code, 3);
}

// Encoders and probes start nicer than the program so the window keeps the processor under a full queue; a
// launcher of the user's own programs does not, since what it starts inherits its priority.
TEST(ChildProcess, BackgroundChildrenRunNicerThanTheirParentAndNormalOnesDoNot)
{
    // getpriority can return -1 as a real niceness, so errno is cleared before the call and
    // checked after it to tell an error apart.
    errno = 0;
    const int ours = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    const struct {
        ChildPriority priority;
        int expected;
    } cases[] = {
        { ChildPriority::Normal, ours },
        { ChildPriority::Background, std::min(ours + kBackgroundNiceness, 19) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.priority == ChildPriority::Background ? "background" : "normal");
        // A started child, read from outside while it runs.
        SpawnOptions options = command({ "/bin/sleep", "30" });
        options.priority = c.priority;
        auto child = ChildProcess::spawn(options);
        ASSERT_TRUE(child.has_value());
        // Reads the niceness of the running child from outside through its pid.
        EXPECT_EQ(test_support::process_niceness(child->pid()), c.expected);
        ASSERT_FALSE(child->kill());
        (void)child->wait();

        // A captured run, read by the child itself.
        auto run = run_and_capture({ "/bin/cat", "/proc/self/stat" }, std::nullopt, c.priority);
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(test_support::niceness_from_stat(run->out), c.expected) << run->out;
    }
    errno = 0;
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), ours) << "the parent keeps its own priority";
}

// A child started as a fork left every page of this process copy-on-write: each later write to our memory
// faulted once more (64 MB took 280 ms to write again here). Counted in page faults of this thread, not in time.
TEST(ChildProcess, StartingOneLeavesOurMemoryWritableAsItWas)
{
    constexpr std::size_t kPage = 4096;
    // 4096 pages of 4096 bytes each make 16 MiB.
    constexpr std::size_t kPages = 4096; // 16 MB
    std::vector<char> memory(kPages * kPage, 1);
    // volatile keeps each store to a page from being optimised away.
    volatile char* bytes = memory.data();
    const auto write_every_page = [&](char value) {
        for (std::size_t page = 0; page < kPages; ++page)
            bytes[page * kPage] = value;
    };
    // Counts the minor page faults of this thread only, so other threads of the test runner do not
    // add to the count.
    const auto faults = [] {
        rusage usage {};
        ::getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    };
    // Touches every page once before the child starts, so the faults of a first touch are not
    // counted later.
    write_every_page(2);

    auto run = run_and_capture({ "/bin/true" });
    ASSERT_TRUE(run.has_value());
    ASSERT_TRUE(run->status.success());
    const long before = faults();
    write_every_page(3);
    // Fewer than 1024 new faults, a quarter of the pages; if the pages had been left
    // copy-on-write, close to one fault per page (about 4096) would be expected.
    EXPECT_LT(faults() - before, static_cast<long>(kPages / 4));
}

} // namespace
} // namespace reelmint
