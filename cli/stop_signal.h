// Ctrl-C (SIGINT) and SIGTERM for the commands that run until told to stop:
// the first one raises a flag the command polls, so it ends cleanly; a second
// one ends the program at once.
#pragma once

#include <csignal>

namespace pelkor::cli {

// Installs the handlers, lowers the flag and returns it.
const volatile std::sig_atomic_t *installStopSignals();

} // namespace pelkor::cli
