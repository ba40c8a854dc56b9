// The program itself, started as a user would start it.

#include "app/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// The test's environment, copied into the child's so the program runs with the same settings apart
// from the ones overridden.
extern char** environ; // NOLINT(readability-redundant-declaration)

namespace reelmint::testing {
namespace {

struct Outcome {
    int status = -1;
    std::string out;
};

// Runs the program with `env` added to ours; standard output goes to a file, the descriptors in `closed` are
// closed in the child.
Outcome run_program(const TempFolder& dir, const std::vector<std::string>& env, const std::vector<int>& closed = {})
{
    // XDG_DATA_HOME points into the test folder, so the program makes its data folder there (under
    // xdg/app.reelmint.desktop) and leaves the user's own alone.
    std::vector<std::string> entries { "XDG_DATA_HOME=" + (dir / "xdg").string() };
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // Inherited values of the variables these tests set are dropped, so only what `env` passes
        // decides them.
        if (!entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("REELMINT_LOG=")
            && !entry.starts_with("NO_COLOR="))
            entries.push_back(entry);
    }
    entries.insert(entries.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string out_file = (dir / "stdout.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order added. A 1 in `closed` therefore closes the output file again
    // in the child, and nothing reaches it.
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int fd : closed)
        posix_spawn_file_actions_addclose(&actions, fd);
    std::string program = REELMINT_PROGRAM;
    char* argv[] = { program.data(), nullptr };
    pid_t pid = -1;
    Outcome outcome;
    // When the spawn fails, status stays -1, which fails the exit checks instead of waiting.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0)
        ::waitpid(pid, &outcome.status, 0);
    posix_spawn_file_actions_destroy(&actions);
    std::ostringstream text;
    // Read after waitpid, so the child's whole output is in the file.
    text << std::ifstream(out_file).rdbuf();
    outcome.out = text.str();
    return outcome;
}

constexpr std::string_view kStartedLine = "reelmint_lib: back end started without a window";

// With descriptors 0, 1 and 2 closed, the program still has to start, make its database and exit
// with 0, writing nothing to the output file.
TEST(Program, StartsWithItsStandardDescriptorsClosed)
{
    const TempFolder dir;
    const Outcome outcome = run_program(dir, {}, { 0, 1, 2 });
    EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) << outcome.status;
    EXPECT_TRUE(std::filesystem::exists(dir / "xdg" / "app.reelmint.desktop" / "reelmint.db"));
    EXPECT_EQ(outcome.out, "") << "a closed standard output is /dev/null";
}

// Every run shares one folder. The output file is truncated at each spawn, and the first run's
// database is reused.
TEST(Program, LogFilterAndColoursComeFromTheEnvironment)
{
    const TempFolder dir;
    const Outcome plain = run_program(dir, {});
    EXPECT_EQ(WEXITSTATUS(plain.status), 0);
    // Unset NO_COLOR gives the escape-coded level tag before the start line.
    EXPECT_NE(plain.out.find("\x1b[32mINFO\x1b[0m " + std::string(kStartedLine)), std::string::npos) << plain.out;

    const Outcome no_colour = run_program(dir, { "NO_COLOR=1" });
    EXPECT_NE(no_colour.out.find(" INFO " + std::string(kStartedLine)), std::string::npos) << no_colour.out;
    EXPECT_EQ(no_colour.out.find('\x1b'), std::string::npos);
    // An empty NO_COLOR keeps colour, matching choose_log_settings.
    EXPECT_NE(run_program(dir, { "NO_COLOR=" }).out.find('\x1b'), std::string::npos);

    // warn hides the info start line, a malformed value falls back to the default that shows it,
    // and an empty value shows no line at all.
    EXPECT_EQ(run_program(dir, { "REELMINT_LOG=warn" }).out.find(kStartedLine), std::string::npos);
    EXPECT_NE(run_program(dir, { "REELMINT_LOG=warn,bad=level" }).out.find(kStartedLine), std::string::npos);
    EXPECT_EQ(run_program(dir, { "REELMINT_LOG=" }).out.find(kStartedLine), std::string::npos);
}

} // namespace
} // namespace reelmint::testing
