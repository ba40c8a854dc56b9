#pragma once

#include "shell_api/api.hpp"

namespace reelmint::app {

// The program's orderly end, whatever asked for it (the window closed, SIGTERM or SIGINT, a relaunch): every
// smart action is stopped (its ffmpeg killed, its unfinished file removed), no job starts any more, every running
// conversion is stopped (its ffmpeg killed, its partial output and two-pass
// folder removed, its row failed with "interrupted by app restart" so the page offers to requeue it), and the
// workers are joined. The shell then drops the application state, which closes the database and releases the
// data folder. Does nothing when setup never registered the state.
void shutdown_app(shell::Shell& shell);

} // namespace reelmint::app
