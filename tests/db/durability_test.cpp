/*
 * Tests crash durability by spawning a separate writer process with its stdout on a pipe and
 * killing it with SIGKILL partway through. The writer prints one id per line once that id's insert
 * has returned success. After each kill the database is reopened, SQLite's integrity_check must
 * report ok, and every id confirmed so far must be in the videos table. The three kills run
 * against the same file, so each burst starts from whatever the previous kill left.
 */
#include "db/database.hpp"
#include "db/repository.hpp"
#include "db_fixture.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

// Passed to posix_spawn so the writer inherits the test's environment.
extern char** environ;

namespace reelmint::db {
namespace {

// Result of one burst; a non-empty failure means the confirmed list cannot be relied on.
struct Burst {
    std::vector<std::string> confirmed; // ids whose insert had returned success
    std::string failure;
};

// Starts the writer, lets it confirm `before_kill` writes, kills it with SIGKILL mid-burst and collects
// every id it had confirmed by then.
Burst burst_then_kill(const std::filesystem::path& file, std::size_t before_kill)
{
    Burst out;
    int fds[2];
    // O_CLOEXEC keeps the pipe out of the child except through the dup2 onto stdout, because dup2
    // clears the flag on the new descriptor.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        out.failure = "pipe2 failed";
        return out;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::string program = REELMINT_WRITE_BURST;
    std::string path = file.string();
    std::vector<char*> argv { program.data(), path.data(), nullptr };
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent closes its copy of the write end right after the spawn, so read sees EOF once the
    // child's copy closes; otherwise the loop below would never end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        out.failure = "spawn failed";
        return out;
    }

    std::string buffer;
    bool killed = false;
    // Guards against a writer that never reaches the threshold: it is killed anyway and the burst
    // is marked as failed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            killed = true;
            out.failure = "writer too slow";
        }
        // The one-second poll timeout rechecks the deadline even while the child prints nothing.
        pollfd p { fds[0], POLLIN, 0 };
        if (::poll(&p, 1, 1000) < 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        // A read of zero means every write end is closed, which here means the child has gone; an
        // error also ends the loop.
        if (n <= 0)
            break; // EOF: the child is gone
        buffer.append(chunk, static_cast<std::size_t>(n));
        // Only complete lines count as confirmed, and a partial line stays in the buffer; for
        // example "a\nb\nc" yields a and b and leaves "c".
        std::size_t start = 0;
        for (std::size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1)
            out.confirmed.push_back(buffer.substr(start, nl - start));
        buffer.erase(0, start);
        // After the kill the loop keeps reading, because lines already in the pipe were confirmed
        // before the kill and must survive too.
        if (!killed && out.confirmed.size() >= before_kill) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The writer must have died from SIGKILL; if it exited by itself, no crash was tested, and its
    // last line or unterminated output is reported.
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) && out.failure.empty())
        out.failure = "writer ended on its own: " + (out.confirmed.empty() ? buffer : out.confirmed.back());
    return out;
}

TEST(Durability, KilledWriterLeavesASoundFileWithEveryConfirmedWrite)
{
    test::TempDir dir;
    const auto file = dir.path() / "reelmint.db";
    std::vector<std::string> confirmed;
    // Several kills at different points, each on the file the previous one left behind.
    for (std::size_t before_kill : { 150u, 400u, 900u }) {
        Burst burst = burst_then_kill(file, before_kill);
        ASSERT_TRUE(burst.failure.empty()) << burst.failure;
        for (const auto& line : burst.confirmed)
            ASSERT_FALSE(line.starts_with("ERR")) << line;
        // Ids accumulate over all bursts, so a later kill must not lose writes confirmed in an
        // earlier one.
        confirmed.insert(confirmed.end(), burst.confirmed.begin(), burst.confirmed.end());

        // The file must reopen as the kill left it, before any check reads it.
        auto pool = open_database(file);
        ASSERT_TRUE(pool) << pool.error().diagnostic();
        {
            // The raw handle is scoped so that it closes before the repository reads the file.
            test::RawDb raw(file);
            EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), "ok");
        }
        auto videos = fetch_videos(*pool);
        ASSERT_TRUE(videos) << videos.error().diagnostic();
        std::set<std::string> stored;
        for (const auto& v : *videos)
            stored.insert(v.id.to_string());
        for (const auto& id : confirmed)
            ASSERT_TRUE(stored.contains(id)) << "confirmed write lost: " << id;
    }
}

} // namespace
} // namespace reelmint::db
