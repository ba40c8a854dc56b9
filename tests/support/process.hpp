#pragma once

// What the kernel says about a process: read from /proc, for tests that check how a child was started; and the
// search path, for tests that put wrappers of the tools before them.

#include "core/child_process.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace reelmint::test_support {

// The niceness in a line of /proc/<pid>/stat (its 19th field); absent when the line is not one.
inline std::optional<int> niceness_from_stat(const std::string& line)
{
    // pid (comm) state ...: the command may hold spaces and parentheses, so count from after the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    // Fields 3 (state) to 18 (priority) come first.
    for (int i = 3; i <= 18; ++i)
        if (!(rest >> field))
            return std::nullopt;
    int nice = 0;
    if (!(rest >> nice))
        return std::nullopt;
    return nice;
}

// The niceness of a running process; absent when it is gone.
inline std::optional<int> process_niceness(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    return niceness_from_stat(line);
}

// A live process: its id, its parent's, and its arguments joined by NUL.
struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    std::string cmdline;
};

// The live (not zombie) children of this process, read from /proc.
inline std::vector<ProcessEntry> own_children()
{
    std::vector<ProcessEntry> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(it->path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (!(rest >> state >> parent) || state == "Z" || parent != ::getpid())
            continue;
        std::ifstream cmdline_file(it->path() / "cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(cmdline_file)), std::istreambuf_iterator<char>());
        found.push_back({ static_cast<pid_t>(std::stol(name)), parent, std::move(cmdline) });
    }
    return found;
}

// The live children of this process whose arguments mention `text`.
inline std::vector<ProcessEntry> own_children_naming(std::string_view text)
{
    std::vector<ProcessEntry> found = own_children();
    std::erase_if(found, [&](const ProcessEntry& p) { return p.cmdline.find(text) == std::string::npos; });
    return found;
}

// Where `tool` is found on the search path; empty when it is not.
inline std::string program_on_path(std::string_view tool)
{
    auto found = run_and_capture({ "sh", "-c", "command -v " + std::string(tool) });
    std::string path = found && found->status.success() ? found->out : std::string();
    while (!path.empty() && path.back() == '\n')
        path.pop_back();
    return path;
}

// Puts `folder` first on this process's search path, for wrappers of the tools to be found before the tools.
inline void search_first(const std::filesystem::path& folder)
{
    const char* path = std::getenv("PATH"); // NOLINT(concurrency-mt-unsafe): before any thread reads it
    const std::string wrapped = folder.string() + ":" + (path == nullptr ? "" : path);
    ::setenv("PATH", wrapped.c_str(), 1); // NOLINT(concurrency-mt-unsafe): before any thread reads it
}

} // namespace reelmint::test_support
