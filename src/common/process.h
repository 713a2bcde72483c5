// Starting other programs, one way on each system: posix_spawn on Linux (process_linux.cpp),
// CreateProcessW on Windows (process_windows.cpp). A started program gets no handle of this
// process beyond its three standard streams, so a browser that stays open never holds the
// server's port, instance lock or database, and its signals are the system's defaults.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tolva::os {

// Starts argv[0] (looked up on PATH when it has no folder) with the rest as its arguments and
// does not wait for it: a browser or opener that outlives the call, or the update's script.
// Its standard streams are empty; it runs in `folder` when one is given, in a session of its
// own (Linux) or a process group of its own without a console window, outside this process's
// job where the system allows it (Windows). Throws std::system_error when it cannot be
// started.
void spawn_detached(const std::vector<std::string>& argv, const std::filesystem::path& folder = {});

struct CommandResult {
    int exit_code = -1;
    std::string output; // standard output and standard error together
};

// Runs the command (argv[0] looked up as above) to its end, at most `timeout_seconds`, without
// a console window. Throws std::system_error when it cannot be started and std::runtime_error
// when it runs too long (it is then killed).
CommandResult run_captured(const std::vector<std::string>& argv, int timeout_seconds);

struct LimitedRun {
    bool timed_out = false;
    int exit_code = 0;
};

// Runs the program directly (no PATH lookup, no shell), with standard input empty and standard
// output and error going to the two files (made anew, for this user alone). Past `limit` it is
// killed together with every process it started, and so is anything it left behind once it
// ended. A program that cannot be started gives exit code 127, with the reason added to
// `err_file`.
LimitedRun run_to_files(const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const std::filesystem::path& out_file, const std::filesystem::path& err_file, std::chrono::seconds limit);

}
