#pragma once

namespace reelmint::app {

// Readies the process before anything else runs: closed standard descriptors are reopened on /dev/null (so no
// later file or pipe lands on 0, 1 or 2; the process aborts if /dev/null cannot be opened), SIGPIPE is ignored
// (a write to a pipe whose reader is gone fails at the writer instead of killing us), and the soft limit on open
// descriptors is raised to the hard limit. The calling thread keeps the process's name.
void prepare_process();

} // namespace reelmint::app
