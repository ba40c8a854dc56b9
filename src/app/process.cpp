#include "app/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace reelmint::app {

void prepare_process()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is taken, which is `fd` itself since the lower ones are open by now. Standard
        // descriptors are inherited by children on purpose, so no close-on-exec here.
        const int reopened = ::open("/dev/null", O_RDWR); // NOLINT(android-cloexec-open)
        if (reopened != fd)
            std::abort();
    }
    std::signal(SIGPIPE, SIG_IGN); // NOLINT(concurrency-mt-unsafe): no other thread exists yet
    // The usual soft limit of 1,024 descriptors is low for a program that runs several media tools at once beside
    // a database, a web view and a local host; the hard limit is what the system grants. Where it cannot be
    // raised, the program runs with what it has.
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &files);
    }
    // The main thread keeps the process's own name: on Linux its name is the name ps and top show for the
    // process. The other threads are named where they start.
}

} // namespace reelmint::app
