// Runs the program under test as its child and writes down how it ended, so a window test learns of a crash whatever
// it was doing when the crash came. WebKit's driver starts this in the program's place: the first argument is the
// program, the rest are the program's own.
//
// Usage: shell_record_exit <program> [arguments...]
// Environment:
//   REELMINT_EXIT_RECORD  a file to which one JSON line is appended as the program starts and one as it ends
//   REELMINT_CORE_DIR     optional: the program runs in a fresh folder below it, with core dumps allowed up to the
//                         system's limit, so a crash leaves its core there; a folder left empty is removed
// SIGTERM, SIGINT and SIGHUP are passed on to the program; this ends with the program's status, or 128 + its signal.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t g_child = 0;

void pass_on(int signal)
{
    if (g_child > 0)
        ::kill(g_child, signal);
}

std::string json_text(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

void record(const char* path, const std::string& line)
{
    if (path == nullptr)
        return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string whole = line + "\n";
    // One write to a file opened for appending: lines of programs that end at the same time never interleave.
    (void)!::write(fd, whole.data(), whole.size());
    ::close(fd);
}

// A fresh folder below `base` for this run's core, with dumps allowed; empty when no core can be kept.
std::string core_folder(const char* base, const char* program)
{
    rlimit limit {};
    if (base == nullptr || ::getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_max == 0)
        return {};
    std::string name = program;
    name = name.substr(name.rfind('/') + 1);
    const std::string parent = std::string(base) + "/cores";
    ::mkdir(base, 0755);
    ::mkdir(parent.c_str(), 0755);
    const std::string folder = parent + "/" + name + "-" + std::to_string(::getpid());
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return {};
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_CORE, &limit);
    return folder;
}

std::string signal_name(int signal)
{
    const char* abbreviation = ::sigabbrev_np(signal);
    return abbreviation == nullptr ? std::to_string(signal) : std::string("SIG") + abbreviation;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <program> [arguments...]\n", argv[0]);
        return 2;
    }
    const char* record_path = std::getenv("REELMINT_EXIT_RECORD");
    const std::string folder = core_folder(std::getenv("REELMINT_CORE_DIR"), argv[1]);

    sigset_t passed;
    sigemptyset(&passed);
    for (const int signal : { SIGTERM, SIGINT, SIGHUP })
        sigaddset(&passed, signal);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &passed, &before);
    struct sigaction action { };
    action.sa_handler = pass_on;
    for (const int signal : { SIGTERM, SIGINT, SIGHUP })
        sigaction(signal, &action, nullptr);

    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 127;
    }
    if (child == 0) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            std::perror("chdir");
        ::execv(argv[1], argv + 1);
        std::perror(argv[1]);
        ::_exit(127);
    }
    g_child = child;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    record(record_path,
        "{\"event\":\"started\",\"pid\":" + std::to_string(child) + ",\"program\":" + json_text(argv[1]) + "}");

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("waitpid");
            return 127;
        }
    }
    bool kept = false;
    if (!folder.empty())
        kept = ::rmdir(folder.c_str()) != 0; // not empty: a core (the program's or a helper's) is in it
    std::string line = "{\"event\":\"ended\",\"pid\":" + std::to_string(child);
    if (WIFSIGNALED(status)) {
        line += ",\"signal\":" + json_text(signal_name(WTERMSIG(status))) + ",\"status\":null";
        line += std::string(",\"coreDumped\":") + (WCOREDUMP(status) ? "true" : "false");
    } else {
        line += ",\"signal\":null,\"status\":" + std::to_string(WEXITSTATUS(status)) + ",\"coreDumped\":false";
    }
    line += ",\"folder\":" + (kept ? json_text(folder) : std::string("null")) + "}";
    record(record_path, line);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
