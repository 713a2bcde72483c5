// Linux half of starting other programs: fork and exec with everything prepared before the
// fork, since the server has many threads and the child may only make async-signal-safe calls.
#include "desktop/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace tolva::desktop {

namespace {

std::vector<char*> argv_pointers(const std::vector<std::string>& argv)
{
    if (argv.empty())
        throw std::invalid_argument("no program to start");
    std::vector<char*> pointers;
    for (const auto& arg : argv)
        pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// The start-up thread blocks SIGINT and SIGTERM and waits for them on its own; a child keeps
// neither that mask nor an ignored SIGPIPE, or a browser could not be stopped the usual way.
void reset_signals_in_child()
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &fallback, nullptr);
}

// Everything above the standard streams, except `keep`, is closed: the listening socket, the
// instance lock and the database must not live on in a browser.
void close_inherited(int keep)
{
    if (keep > 3)
        syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u);
    syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u);
}

void report_errno_and_exit(int pipe_fd)
{
    int code = errno;
    ssize_t ignored = write(pipe_fd, &code, sizeof code);
    (void)ignored;
    _exit(127);
}

// Reads the errno a child wrote before exec failed; nothing (end of file) means exec ran.
int read_child_errno(int pipe_fd)
{
    int code = 0;
    ssize_t n;
    do {
        n = read(pipe_fd, &code, sizeof code);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof code) ? code : 0;
}

}

void spawn_detached(const std::vector<std::string>& argv)
{
    std::vector<char*> args = argv_pointers(argv);
    int status_pipe[2];
    if (pipe2(status_pipe, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    // Two forks: the grandchild belongs to init once the middle process ends, so no zombie is
    // left behind in a server that never waits for its browsers.
    pid_t middle = fork();
    if (middle < 0) {
        int code = errno;
        close(status_pipe[0]);
        close(status_pipe[1]);
        throw std::system_error(code, std::generic_category(), "fork");
    }
    if (middle == 0) {
        pid_t grandchild = fork();
        if (grandchild < 0)
            report_errno_and_exit(status_pipe[1]);
        if (grandchild > 0)
            _exit(0);
        setsid();
        reset_signals_in_child();
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        close_inherited(status_pipe[1]);
        execvp(args[0], args.data());
        report_errno_and_exit(status_pipe[1]);
    }
    close(status_pipe[1]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int code = read_child_errno(status_pipe[0]);
    close(status_pipe[0]);
    if (code != 0)
        throw std::system_error(code, std::generic_category(), "cannot start " + argv[0]);
}

CommandResult run_captured(const std::vector<std::string>& argv, int timeout_seconds)
{
    std::vector<char*> args = argv_pointers(argv);
    int output_pipe[2];
    int status_pipe[2];
    if (pipe2(output_pipe, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    if (pipe2(status_pipe, O_CLOEXEC) != 0) {
        int code = errno;
        close(output_pipe[0]);
        close(output_pipe[1]);
        throw std::system_error(code, std::generic_category(), "pipe");
    }
    pid_t child = fork();
    if (child < 0) {
        int code = errno;
        for (int fd : { output_pipe[0], output_pipe[1], status_pipe[0], status_pipe[1] })
            close(fd);
        throw std::system_error(code, std::generic_category(), "fork");
    }
    if (child == 0) {
        reset_signals_in_child();
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0)
            dup2(null, 0);
        dup2(output_pipe[1], 1);
        dup2(output_pipe[1], 2);
        close_inherited(status_pipe[1]);
        execvp(args[0], args.data());
        report_errno_and_exit(status_pipe[1]);
    }
    close(output_pipe[1]);
    close(status_pipe[1]);
    int start_error = read_child_errno(status_pipe[0]);
    close(status_pipe[0]);

    CommandResult result;
    bool timed_out = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    char buffer[4096];
    while (start_error == 0) {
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
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (start_error != 0)
        throw std::system_error(start_error, std::generic_category(), "cannot start " + argv[0]);
    if (timed_out)
        throw std::runtime_error(argv[0] + " did not finish within " + std::to_string(timeout_seconds) + " seconds");
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}
