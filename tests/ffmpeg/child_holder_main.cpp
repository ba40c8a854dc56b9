// Starts one long child through ChildProcess, writes its pid on standard output and waits to be killed. The
// child-process test kills this program and looks for the orphan it would leave behind.

#include "core/child_process.hpp"

#include <unistd.h>

#include <cstdio>

int main()
{
    reelmint::SpawnOptions options;
    options.argv = { "sleep", "600" };
    options.stdout_mode = reelmint::ChildOutput::Null;
    options.stderr_mode = reelmint::ChildOutput::Null;
    auto child = reelmint::ChildProcess::spawn(options);
    if (!child)
        return 1;
    std::printf("%d\n", static_cast<int>(child->pid()));
    std::fflush(stdout);
    for (;;)
        ::pause();
}
