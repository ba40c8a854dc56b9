#pragma once

// What the kernel says about a process: read from /proc, for tests that check how a child was started.

#include <sys/types.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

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

} // namespace reelmint::test_support
