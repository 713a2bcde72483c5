// Starts a program from a test that has threads of its own (a fake gateway, a held database,
// the test framework's): the child gets its arguments, environment and output as they were
// made here, and runs nothing of this process between the fork and the exec. A child that
// allocated there could wait forever on a lock another thread held at the fork.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tolva::testing {

struct SpawnOptions {
    std::vector<std::pair<std::string, std::string>> set_env; // added, or replacing the inherited value
    std::vector<std::string> unset_env;                       // left out of the inherited environment
    std::filesystem::path output;                             // standard output and error; empty: /dev/null
};

// The child's pid; throws when the program cannot be started (argv[0] is looked up on PATH
// when it has no slash).
pid_t spawn_program(const std::vector<std::string>& argv, const SpawnOptions& options = {});

}
