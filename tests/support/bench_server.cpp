// The benchmarks' server process; see bench_server.h.
#include "support/bench_server.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <httplib.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "tolva_source_root.h"

namespace tolva::testing {

namespace fs = std::filesystem;

// Forks a server process on a loopback port, gives it a prepared folder as its root and polls it
// over HTTP until it answers 200. The returned pid is the only link between the two calls: the
// caller keeps it and passes it to stop_bench_server, which signals the process and reaps it.
pid_t start_bench_server(const fs::path& binary, const fs::path& folder, int port, const std::map<std::string, std::string>& env)
{
    fs::create_directories(folder / "root");
    if (!fs::exists(folder / "root" / "public")) {
        fs::create_directory_symlink(fs::path(TOLVA_SOURCE_ROOT) / "public", folder / "root" / "public");
        fs::create_directory_symlink(fs::path(TOLVA_SOURCE_ROOT) / "assets", folder / "root" / "assets");
    }
    std::fflush(stdout); // or the child's freopen writes what is buffered a second time
    pid_t pid = fork();
    if (pid == 0) {
        setenv("TOLVA_ROOT", (folder / "root").c_str(), 1);
        setenv("TOLVA_DATA_DIR", (folder / "data").c_str(), 1);
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        if (!freopen("/dev/null", "w", stdout))
            _exit(127);
        // Read after the loop over env, so a value passed there counts here too.
        if (const char* errors = getenv("BENCH_TOLVA_STDERR"); errors && !freopen(errors, "w", stderr))
            _exit(127);
        std::string port_text = std::to_string(port);
        execl(binary.c_str(), binary.c_str(), "--host", "127.0.0.1", "--port", port_text.c_str(), "--no-browser", nullptr);
        _exit(127);
    }
    // 2400 rounds with 25 ms of sleep make 60 s, plus the time the requests take.
    for (int i = 0; i < 2400; ++i) {
        httplib::Client client("127.0.0.1", port);
        if (auto answer = client.Get("/api/server-info"); answer && answer->status == 200)
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    kill(pid, SIGTERM);
    throw std::runtime_error("tolva did not start");
}

int stop_bench_server(pid_t pid)
{
    int status = 0;
    // kill with 0 or a negative number would signal a whole group of processes, so such a pid
    // returns 0 at once.
    if (pid <= 0)
        return status;
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    return status;
}

}
