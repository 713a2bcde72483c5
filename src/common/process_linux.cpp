// The Linux half of starting other programs: every start goes through posix_spawn, which
// reports a program that cannot be run as its own result and needs nothing of the child
// between fork and exec, so a server with many threads may use it at any moment.
#include "common/process.h"

#include "common/system.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tolva::os {

namespace fs = std::filesystem;

namespace {

enum class Grouping { Same, OwnGroup, OwnSession };

// What one start asks for. Each standard stream is /dev/null unless it is given a file of
// this process to copy or a path to make anew.
struct Start {
    std::vector<std::string> argv;
    bool search_path = true;
    Grouping grouping = Grouping::Same;
    int streams[3] = { -1, -1, -1 };
    fs::path stream_files[3];
    fs::path folder; // the child's working folder; empty: this process's
};

// The child's pid, or the reason it could not be started as an errno value.
int start(const Start& plan, pid_t& pid)
{
    if (plan.argv.empty())
        throw std::invalid_argument("no program to start");
    std::vector<char*> argv;
    for (const auto& arg : plan.argv)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd) {
        if (plan.streams[fd] >= 0)
            posix_spawn_file_actions_adddup2(&actions, plan.streams[fd], fd);
        else if (!plan.stream_files[fd].empty())
            posix_spawn_file_actions_addopen(&actions, fd, plan.stream_files[fd].c_str(),
                fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0600);
        else
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    if (!plan.folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, plan.folder.c_str());
    // The listening socket, the instance lock and the database must not live on in a child,
    // even one that someone forgot to mark close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // The start-up thread blocks SIGINT and SIGTERM and waits for them on its own, and the
    // server ignores SIGPIPE: a child keeps neither, or it could not be stopped the usual way.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (plan.grouping == Grouping::OwnGroup)
        flags |= POSIX_SPAWN_SETPGROUP;
    if (plan.grouping == Grouping::OwnSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes, flags);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);

    int code = plan.search_path ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ)
                                : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return code;
}

int wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}

void spawn_detached(const std::vector<std::string>& argv, const fs::path& folder)
{
    Start plan;
    plan.argv = argv;
    plan.grouping = Grouping::OwnSession;
    plan.folder = folder;
    pid_t pid = -1;
    if (int code = start(plan, pid); code != 0)
        throw std::system_error(code, std::generic_category(), "cannot start " + argv.at(0));
    // The server never waits for its browsers otherwise: one small thread per program takes
    // its end, so no zombie is left behind however long it runs.
    std::thread([pid] {
        name_this_thread("tolva-child-end");
        wait_for(pid);
    }).detach();
}

CommandResult run_captured(const std::vector<std::string>& argv, int timeout_seconds)
{
    int output_pipe[2];
    if (pipe2(output_pipe, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    Start plan;
    plan.argv = argv;
    plan.streams[1] = output_pipe[1];
    plan.streams[2] = output_pipe[1];
    pid_t child = -1;
    int start_error = 0;
    try {
        start_error = start(plan, child);
    } catch (...) {
        close(output_pipe[0]);
        close(output_pipe[1]);
        throw;
    }
    close(output_pipe[1]);
    if (start_error != 0) {
        close(output_pipe[0]);
        throw std::system_error(start_error, std::generic_category(), "cannot start " + argv[0]);
    }

    CommandResult result;
    bool timed_out = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    char buffer[4096];
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd watch { output_pipe[0], POLLIN, 0 };
        int ready = poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            timed_out = true;
            break;
        }
        ssize_t n = read(output_pipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.output.append(buffer, static_cast<size_t>(n));
    }
    close(output_pipe[0]);
    if (timed_out)
        kill(child, SIGKILL);
    int exit_code = wait_for(child);
    if (timed_out)
        throw std::runtime_error(argv[0] + " did not finish within " + std::to_string(timeout_seconds) + " seconds");
    result.exit_code = exit_code;
    return result;
}

// In a process group of its own, so that past the deadline the whole group is killed.
LimitedRun run_to_files(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& out_file,
    const fs::path& err_file, std::chrono::seconds limit)
{
    Start plan;
    plan.argv.push_back(program.string());
    plan.argv.insert(plan.argv.end(), arguments.begin(), arguments.end());
    plan.search_path = false;
    plan.grouping = Grouping::OwnGroup;
    plan.stream_files[1] = out_file;
    plan.stream_files[2] = err_file;
    LimitedRun result;
    pid_t pid = -1;
    if (int code = start(plan, pid); code != 0) {
        result.exit_code = 127;
        std::ofstream(err_file, std::ios::app) << "cannot start " << program.string() << ": " << std::strerror(code);
        return result;
    }

    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // WNOWAIT leaves the leader a zombie, so its process group id cannot be reused before
        // the group is killed below.
        siginfo_t info {};
        int waited = waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT);
        if ((waited == 0 && info.si_pid == pid) || (waited < 0 && errno == ECHILD))
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    kill(-pid, SIGKILL);
    int exit_code = wait_for(pid);
    if (!result.timed_out)
        result.exit_code = exit_code;
    return result;
}

}
