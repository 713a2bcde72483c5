// How long the owner waits while others flood the server: the owner's GET /api/stores from
// this PC (p50, p99, the longest) alone, under trickling logins (connections from 20
// addresses, each announcing a 100-byte body and sending one byte, opened again as the server
// cuts them off), and under held connections (heads begun and never finished; two processes
// hold them, so together they pass what one process's file limit allows).
//
//   ./build/bench/flood_bench [seconds-per-flood] [trickling] [held] [tolva-binary]
//
// Defaults: 15 s, 640 trickling connections, 20000 held.
#include "support/bench_server.h"
#include "support/server_fixture.h"
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <httplib.h>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using tolva::testing::free_port;
using tolva::testing::start_bench_server;
using tolva::testing::stop_bench_server;

namespace {

int connect_from(const char* source, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    int yes = 1;
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote {};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
        || connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void send_text(int fd, const char* text) { ::send(fd, text, std::strlen(text), MSG_NOSIGNAL); }

void raise_file_limit()
{
    rlimit files {};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
}

size_t file_limit()
{
    rlimit files {};
    getrlimit(RLIMIT_NOFILE, &files);
    return files.rlim_cur;
}

// A process that holds `count` begun heads from addresses 127.0.{base}.x once told to (a byte
// on `go`), says how many it holds (on `told`), and keeps them until `go` closes. Forked before
// this program starts a thread, it runs only system calls.
struct Holder {
    pid_t pid = -1;
    int go = -1;
    int told = -1;
};

Holder fork_holder(int base, int port)
{
    int go[2], told[2];
    if (pipe(go) != 0 || pipe(told) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(go[1]);
        close(told[0]);
        char count_text[16] = {};
        if (read(go[0], count_text, sizeof count_text - 1) <= 0)
            _exit(0);
        int count = std::atoi(count_text);
        int held = 0;
        char source[32];
        for (int i = 0; i < count; ++i) {
            std::snprintf(source, sizeof source, "127.0.%d.%d", base + i / 250 % 2, 1 + i % 250);
            int fd = connect_from(source, port);
            if (fd < 0)
                break;
            send_text(fd, "GET /api/server-info HTTP/1.1\r\nHost: held\r\nX-Wait: ");
            ++held;
        }
        write(told[1], &held, sizeof held);
        char ignored;
        while (read(go[0], &ignored, 1) > 0) {
        }
        _exit(0);
    }
    close(go[0]);
    close(told[1]);
    return { pid, go[1], told[0] };
}

long threads_of(pid_t pid)
{
    FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    char line[256];
    long threads = -1;
    while (status && std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "Threads:", 8) == 0)
            threads = std::atol(line + 8);
    }
    if (status)
        std::fclose(status);
    return threads;
}

// The owner's request, timed from the connect to the end of the answer, and the connect
// alone in `connect_ms`; -1 when it failed (10 s at most).
double owner_ms(int port, const std::string& token, double& connect_ms)
{
    auto begin = Clock::now();
    int fd = connect_from("127.0.0.1", port);
    connect_ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    if (fd < 0)
        return -1;
    std::string request = "GET /api/stores HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token
        + "\r\nConnection: close\r\n\r\n";
    send_text(fd, request.c_str());
    timeval wait { 10, 0 };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    close(fd);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    return answer.starts_with("HTTP/1.1 200") ? ms : -1;
}

// The owner asks every 100 ms while `running`; prints p50, p99, the longest and the failures.
void measure_owner(const char* name, int port, const std::string& token, double seconds)
{
    std::vector<double> times;
    long failures = 0;
    double longest_connect = 0;
    auto start = Clock::now();
    auto end = start + std::chrono::duration<double>(seconds);
    std::string slow;
    while (Clock::now() < end) {
        double connect_ms = 0;
        double asked = std::chrono::duration<double>(Clock::now() - start).count();
        double ms = owner_ms(port, token, connect_ms);
        longest_connect = std::max(longest_connect, connect_ms);
        if (ms < 0 || ms > 100) {
            char text[64];
            std::snprintf(text, sizeof text, " %.0f ms at %.1f s;", ms, asked);
            slow += text;
        }
        if (ms < 0)
            ++failures;
        else
            times.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::sort(times.begin(), times.end());
    auto at = [&](size_t percent) { return times.empty() ? 0.0 : times[std::min(times.size() - 1, times.size() * percent / 100)]; };
    std::printf("%-44s owner GET /api/stores: %zu answers, p50 %7.2f ms, p99 %7.2f ms, longest %7.2f ms "
                "(longest connect %.2f ms), failures %ld\n",
        name, times.size(), at(50), at(99), times.empty() ? 0.0 : times.back(), longest_connect, failures);
    if (!slow.empty())
        std::printf("%44s over 100 ms:%s\n", "", slow.c_str());
    std::fflush(stdout);
}

}

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 15.0;
    int trickling = argc > 2 ? std::atoi(argv[2]) : 640;
    int held_wanted = argc > 3 ? std::atoi(argv[3]) : 20000;
    fs::path binary = argc > 4 ? fs::path(argv[4]) : fs::path(TOLVA_BINARY);
    raise_file_limit();
    int port = free_port();
    // The second holder is forked before any thread of this program exists.
    Holder holder = fork_holder(10, port);

    fs::path scratch = fs::temp_directory_path() / ("tolva-flood-bench-" + std::to_string(getpid()));
    pid_t pid = start_bench_server(binary, scratch, port);
    httplib::Client login("127.0.0.1", port);
    auto answer = login.Post("/api/auth/login", R"({"username":"사장님","password":"7315"})", "application/json");
    std::string token = answer ? answer->body.substr(answer->body.find("\"token\":\"") + 9, 43) : "";
    std::printf("%s, file limit %zu per process, %u hardware threads\n", binary.c_str(), file_limit(),
        std::thread::hardware_concurrency());

    measure_owner("alone", port, token, 3);

    // Trickling logins, opened again as they are cut off.
    {
        std::atomic<bool> running { true };
        std::atomic<long> opened { 0 }, cut { 0 };
        std::vector<std::thread> floods;
        for (int a = 0; a < 20; ++a) {
            floods.emplace_back([&, a] {
                char source[32];
                std::snprintf(source, sizeof source, "127.0.3.%d", a + 1);
                std::vector<int> fds;
                int mine = trickling / 20;
                while (running) {
                    while (static_cast<int>(fds.size()) < mine && running) {
                        int fd = connect_from(source, port);
                        if (fd < 0)
                            break;
                        send_text(fd, "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                      "Content-Length: 100\r\n\r\n{");
                        fds.push_back(fd);
                        ++opened;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    // Those the server answered (cut off) are closed and opened again.
                    std::erase_if(fds, [&](int fd) {
                        char byte;
                        ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
                        if (n > 0 || n == 0) {
                            close(fd);
                            ++cut;
                            return true;
                        }
                        return false;
                    });
                }
                for (int fd : fds)
                    close(fd);
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        long threads = threads_of(pid);
        char name[96];
        std::snprintf(name, sizeof name, "%d trickling logins, 20 addresses", trickling);
        measure_owner(name, port, token, seconds);
        running = false;
        for (auto& t : floods)
            t.join();
        std::printf("%44s server threads %ld during the flood; %ld trickling connections opened, %ld cut off in %.0f s\n", "",
            threads, opened.load(), cut.load(), seconds);
    }

    // Held connections: this process holds as many as its file limit leaves room for, the
    // holder the rest.
    {
        int here = std::min<int>(held_wanted, static_cast<int>(file_limit()) - 200);
        int there = held_wanted - here;
        std::vector<int> fds;
        char source[32];
        for (int i = 0; i < here; ++i) {
            std::snprintf(source, sizeof source, "127.0.%d.%d", 1 + i / 250 % 2, 1 + i % 250);
            int fd = connect_from(source, port);
            if (fd < 0)
                break;
            send_text(fd, "GET /api/server-info HTTP/1.1\r\nHost: held\r\nX-Wait: ");
            fds.push_back(fd);
        }
        int held_there = 0;
        if (there > 0 && holder.pid > 0) {
            std::string count = std::to_string(there);
            write(holder.go, count.c_str(), count.size());
            read(holder.told, &held_there, sizeof held_there);
        }
        long threads = threads_of(pid);
        char name[96];
        std::snprintf(name, sizeof name, "%zu held connections", fds.size() + static_cast<size_t>(held_there));
        measure_owner(name, port, token, std::min(seconds, 8.0));
        std::printf("%44s server threads %ld while they were held\n", "", threads);
        for (int fd : fds)
            close(fd);
    }
    if (holder.pid > 0) {
        close(holder.go);
        waitpid(holder.pid, nullptr, 0);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::error_code error;
    fs::remove_all(scratch, error);
    return 0;
}
