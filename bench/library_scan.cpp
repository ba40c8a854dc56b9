// scan_library_folder over 200 video files through the command table, against running ffprobe with the same
// arguments on the same files one after another, in one run. The scan probes one file at a time by design, so
// the ratio shows what it adds of its own. Prints both times and their ratio (goal: at most 1.1).

#include "commands/dispatch.hpp"
#include "core/json.hpp"
#include "ffmpeg/locator.hpp"
#include "shell_api/headless.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace {

using namespace reelmint;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 200;
constexpr int kRounds = 4;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs a program to its end with its outputs on /dev/null; true when it exited with 0.
bool run_quietly(std::vector<std::string> args)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// 200 copies of one short clip, named and dated apart.
bool make_library(const fs::path& folder)
{
    const fs::path original = folder.parent_path() / "original.mp4";
    if (!run_quietly({ "ffmpeg", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi",
            "-i", "sine=frequency=440:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
            "-shortest", original.string() }))
        return false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < kFiles; ++i) {
        const fs::path copy = folder / fmt::format("clip_{:03}.mp4", i);
        fs::copy_file(original, copy, ec);
        if (ec)
            return false;
        fs::last_write_time(copy, now - std::chrono::seconds((i * 7919) % kFiles), ec);
    }
    return true;
}

} // namespace

int main()
{
    char pattern[] = "/tmp/reelmint-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const fs::path dir(pattern);
    const fs::path folder = dir / "library";
    int result = 1;
    auto tools = ffmpeg::locate_ffmpeg();
    if (!tools)
        fmt::print(stderr, "ffmpeg and ffprobe not found\n");
    else if (!make_library(folder))
        fmt::print(stderr, "could not make the library folder\n");
    else {
        const std::string ffprobe = tools->get().ffprobe.string();
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path());

        // The scan takes no state: a shell with the command table is all it needs.
        shell::HeadlessShell shell(dir / "data");
        shell.set_invoke_handler(commands::dispatch_command);
        json::Object args;
        args.push_back({ "folder", json::Value(folder.string()), {} });
        const json::Value payload(std::move(args));

        std::vector<double> ours;
        std::vector<double> tool;
        bool ok = true;
        std::size_t entries = 0;
        const auto scan = [&] {
            const auto begin = Clock::now();
            const shell::Reply reply = shell.call("scan_library_folder", payload);
            ours.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
            auto parsed = json::parse(reply.body);
            ok = ok && reply.kind == shell::Reply::Kind::Resolved && parsed && parsed->as_array() != nullptr;
            entries = ok ? parsed->as_array()->size() : 0;
            if (!ok)
                fmt::print(stderr, "scan failed: {}\n", reply.body.substr(0, 500));
        };
        const auto probe_each = [&] {
            const auto begin = Clock::now();
            for (const fs::path& file : files) {
                ok = ok
                    && run_quietly({ ffprobe, "-v", "error", "-print_format", "json", "-show_format", "-show_streams",
                        file.string() });
            }
            tool.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
        };
        // Taking turns at going first, so that neither side always finds the files freshly cached.
        for (int round = 0; round < kRounds && ok; ++round) {
            if (round % 2 == 0) {
                scan();
                probe_each();
            } else {
                probe_each();
                scan();
            }
        }
        if (!ok || entries != static_cast<std::size_t>(kFiles)) {
            fmt::print(stderr, "the scan answered {} entries for {} files\n", entries, kFiles);
        } else {
            const double ours_s = median(ours);
            const double tool_s = median(tool);
            fmt::print("scan_library_folder over {} files: {:.0f} ms\n", kFiles, ours_s * 1e3);
            fmt::print("ffprobe on the same files one after another: {:.0f} ms\n", tool_s * 1e3);
            fmt::print("ratio: {:.3f} (goal: at most 1.1)\n", ours_s / tool_s);
            result = 0;
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return result;
}
