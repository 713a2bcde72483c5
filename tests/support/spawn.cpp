// Program start for tests; see spawn.h.
#include "support/spawn.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <stdexcept>
#include <system_error>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace tolva::testing {

pid_t spawn_program(const std::vector<std::string>& argv, const SpawnOptions& options)
{
    if (argv.empty())
        throw std::invalid_argument("spawn_program: no program");
    // A name given twice takes its last value, as setenv one after the other would.
    std::map<std::string, std::string> chosen;
    for (const auto& [name, value] : options.set_env)
        chosen[name] = value;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        // The name is what stands before the first "=": "PATH=/bin" gives "PATH".
        std::string name(*entry, std::strcspn(*entry, "="));
        bool dropped = std::find(options.unset_env.begin(), options.unset_env.end(), name) != options.unset_env.end();
        if (!dropped && !chosen.contains(name))
            environment.emplace_back(*entry);
    }
    // Added after the filter, so a name in both set_env and unset_env ends up set.
    for (const auto& [name, value] : chosen)
        environment.push_back(name + "=" + value);

    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    // These pointers lead into `environment`, which must not grow from here on, as that could move
    // its strings.
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    std::string output = options.output.empty() ? "/dev/null" : options.output.string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Descriptor 1 is opened first and then copied to 2, so both streams share one file position
    // and neither overwrites the other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // The error comes back as the return value, not in errno.
    int rc = posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::system_error(rc, std::generic_category(), "cannot start " + argv[0]);
    // Nothing here waits for the child; that is left to the caller.
    return pid;
}

}
