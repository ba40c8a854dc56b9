// The program itself, started as a user would start it, on the display the test runs under (xvfb-run). The window
// stays open until the test ends it.

#include "app/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace reelmint::testing {
namespace {

using namespace std::chrono_literals;

struct Outcome {
    int status = -1;
    std::string out;
};

std::string read_text(const std::filesystem::path& path)
{
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// Generous: a wait ends as soon as its state holds, and a loaded machine makes the program slow.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit = 180s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (check())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return check();
}

// A preview clip from two days ago: the start-up janitor removes it and logs one info line, which shows whether
// the program's own lines get through the filter.
void plant_old_preview(const std::filesystem::path& xdg)
{
    const auto previews = xdg / "app.reelmint.desktop" / "previews";
    std::filesystem::create_directories(previews);
    const auto clip = previews / "preview-old.mp4";
    std::ofstream(clip) << "x";
    std::filesystem::last_write_time(clip, std::filesystem::file_time_type::clock::now() - 48h);
}

// Runs the program with `env` added to ours until `done` holds for its output (or 20 s), then ends it.
Outcome run_program(const TempFolder& dir, const std::vector<std::string>& env,
    const std::function<bool(const std::string&)>& done, const std::vector<int>& closed = {})
{
    std::vector<std::string> entries { "XDG_DATA_HOME=" + (dir / "xdg").string() };
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (!entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("REELMINT_LOG=")
            && !entry.starts_with("NO_COLOR="))
            entries.push_back(entry);
    }
    entries.insert(entries.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::filesystem::path out_file = dir / "stdout.txt";
    std::filesystem::remove(out_file);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int fd : closed)
        posix_spawn_file_actions_addclose(&actions, fd);
    std::string program = REELMINT_PROGRAM;
    char* argv[] = { program.data(), nullptr };
    pid_t pid = -1;
    Outcome outcome;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0) {
        (void)eventually([&] { return done(read_text(out_file)); });
        // Still running is the answer we want: a window program that ended on its own has failed.
        if (::waitpid(pid, &outcome.status, WNOHANG) == 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, &outcome.status, 0);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    outcome.out = read_text(out_file);
    return outcome;
}

bool ended_by_us(int status)
{
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
}

constexpr std::string_view kJanitorLine = "reelmint_lib: preview janitor: cleaned 1 old files";

TEST(Program, StartsWithItsStandardDescriptorsClosed)
{
    const TempFolder dir;
    const auto database = dir / "xdg" / "app.reelmint.desktop" / "reelmint.db";
    const Outcome outcome
        = run_program(dir, {}, [&](const std::string&) { return std::filesystem::exists(database); }, { 0, 1, 2 });
    EXPECT_TRUE(ended_by_us(outcome.status)) << outcome.status;
    EXPECT_TRUE(std::filesystem::exists(database));
    EXPECT_EQ(outcome.out, "") << "a closed standard output is /dev/null";
}

TEST(Program, LogFilterAndColoursComeFromTheEnvironment)
{
    const auto logged = [](const std::string& out) { return out.find(kJanitorLine) != std::string::npos; };
    const auto run = [&](const std::vector<std::string>& env) {
        const TempFolder dir;
        plant_old_preview(dir / "xdg");
        const auto clip = dir / "xdg" / "app.reelmint.desktop" / "previews" / "preview-old.mp4";
        // Once the janitor has run, its line is out or filtered; give the log a moment either way.
        const Outcome outcome = run_program(
            dir, env, [&](const std::string& out) { return logged(out) || !std::filesystem::exists(clip); });
        EXPECT_TRUE(ended_by_us(outcome.status)) << outcome.status << outcome.out;
        return outcome.out;
    };

    // A real start under the default filter tells what it starts on; under "warn" it says nothing of that.
    const std::string plain = run({});
    EXPECT_NE(plain.find("\x1b[32mINFO\x1b[0m " + std::string(kJanitorLine)), std::string::npos);
    EXPECT_NE(plain.find("\x1b[32mINFO\x1b[0m reelmint_lib::app: Reelmint "), std::string::npos) << plain;
    EXPECT_NE(plain.find(" starting; data folder "), std::string::npos) << plain;
    EXPECT_NE(plain.find("reelmint_lib::app: restart recovery: "), std::string::npos) << plain;
    const std::string no_colour = run({ "NO_COLOR=1" });
    EXPECT_NE(no_colour.find(" INFO " + std::string(kJanitorLine)), std::string::npos) << no_colour;
    EXPECT_EQ(no_colour.find('\x1b'), std::string::npos);
    EXPECT_NE(run({ "NO_COLOR=" }).find('\x1b'), std::string::npos);

    const std::string quiet = run({ "REELMINT_LOG=warn" });
    EXPECT_FALSE(logged(quiet));
    EXPECT_EQ(quiet.find("INFO"), std::string::npos) << quiet;
    EXPECT_TRUE(logged(run({ "REELMINT_LOG=warn,bad=level" })));
    EXPECT_FALSE(logged(run({ "REELMINT_LOG=" })));
}

TEST(Program, WithoutADisplayItSaysHowToRunIt)
{
    const TempFolder dir;
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e)
        if (!std::string_view(*e).starts_with("DISPLAY=") && !std::string_view(*e).starts_with("WAYLAND_DISPLAY="))
            entries.emplace_back(*e);
    entries.push_back("XDG_DATA_HOME=" + (dir / "xdg").string());
    std::vector<char*> envp;
    for (std::string& e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::filesystem::path err_file = dir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = REELMINT_PROGRAM;
    char* argv[] = { program.data(), nullptr };
    pid_t pid = -1;
    int status = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(read_text(err_file).find("xvfb-run"), std::string::npos) << read_text(err_file);
}

} // namespace
} // namespace reelmint::testing
