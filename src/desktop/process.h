// Starting other programs: a browser or opener that outlives the call, and a short helper
// command whose output is read back. Each platform has its own half (process_linux.cpp,
// process_windows.cpp).
#pragma once

#include <string>
#include <vector>

namespace tolva::desktop {

// Starts argv[0] (looked up on PATH when it has no folder) with the rest as its arguments and
// does not wait for it. The child gets no handles of this process beyond null standard
// streams, so a browser that stays open never holds the server's port or instance lock.
// Throws std::system_error when the program cannot be started.
void spawn_detached(const std::vector<std::string>& argv);

struct CommandResult {
    int exit_code = -1;
    std::string output; // standard output and standard error together
};

// Runs the command to its end, at most `timeout_seconds`, without a console window. Throws
// std::system_error when it cannot be started and std::runtime_error when it runs too long
// (it is then killed).
CommandResult run_captured(const std::vector<std::string>& argv, int timeout_seconds);

}
