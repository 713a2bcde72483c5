// Load benchmark of the HTTP frame: requests per second and p99 latency of
// GET /api/server-info and GET /api/auth/status with 32 concurrent clients, beside a bare
// cpp-httplib server answering a constant JSON with the same connection policy (one request
// per connection, TCP_NODELAY), and the ratio between them. Also the time of one password
// hash and the server's resident memory when idle.
//
//   ./build/bench/http_bench [seconds-per-case] [clients]
#include "access/passwords.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);
    close(fd);
    return port;
}

struct Result {
    double requests_per_second = 0;
    double p50_ms = 0;
    double p99_ms = 0;
    long failures = 0;
};

Result load(int port, const std::string& path, int clients, double seconds)
{
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<long> failures { 0 };
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            while (Clock::now() < deadline) {
                auto begin = Clock::now();
                httplib::Client client("127.0.0.1", port);
                auto answer = client.Get(path);
                auto end = Clock::now();
                if (!answer || answer->status != 200) {
                    ++failures;
                    continue;
                }
                latencies[c].push_back(std::chrono::duration<double, std::milli>(end - begin).count());
            }
        });
    }
    for (auto& t : threads)
        t.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    std::vector<double> all;
    for (auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Result result;
    result.failures = failures;
    if (all.empty())
        return result;
    result.requests_per_second = all.size() / elapsed;
    result.p50_ms = all[all.size() / 2];
    result.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return result;
}

long resident_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

pid_t start_tolva(const fs::path& binary, const fs::path& scratch, int port)
{
    fs::create_directories(scratch / "root");
    fs::create_directory_symlink(fs::path(TOLVA_SOURCE_ROOT) / "public", scratch / "root" / "public");
    fs::create_directory_symlink(fs::path(TOLVA_SOURCE_ROOT) / "assets", scratch / "root" / "assets");
    pid_t pid = fork();
    if (pid == 0) {
        setenv("TOLVA_ROOT", (scratch / "root").c_str(), 1);
        setenv("TOLVA_DATA_DIR", (scratch / "data").c_str(), 1);
        freopen("/dev/null", "w", stdout);
        std::string port_text = std::to_string(port);
        execl(binary.c_str(), binary.c_str(), "--host", "127.0.0.1", "--port", port_text.c_str(), "--no-browser", nullptr);
        _exit(127);
    }
    for (int i = 0; i < 400; ++i) {
        httplib::Client client("127.0.0.1", port);
        if (auto answer = client.Get("/api/server-info"); answer && answer->status == 200)
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    kill(pid, SIGTERM);
    throw std::runtime_error("tolva did not start");
}

void print(const char* name, const Result& r)
{
    std::printf("%-28s %9.0f req/s   p50 %6.2f ms   p99 %6.2f ms   failures %ld\n", name, r.requests_per_second, r.p50_ms,
        r.p99_ms, r.failures);
}

}

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    int clients = argc > 2 ? std::atoi(argv[2]) : 32;
    fs::path binary = TOLVA_BINARY;
    fs::path scratch = fs::temp_directory_path() / ("tolva-bench-" + std::to_string(getpid()));

    // The bare server: a constant JSON, same connection policy as tolva.
    httplib::Server bare;
    bare.set_keep_alive_max_count(1);
    bare.set_tcp_nodelay(true);
    bare.Get("/api/server-info", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"currentUrl":"http://127.0.0.1:1","lanUrl":"http://127.0.0.1:1"})",
            "application/json; charset=utf-8");
    });
    int bare_port = bare.bind_to_any_port("127.0.0.1");
    std::thread bare_thread([&] { bare.listen_after_bind(); });

    int port = free_port();
    pid_t pid = start_tolva(binary, scratch, port);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long idle_kib = resident_kib(pid);

    std::printf("%d clients, %.1f s per case, %u hardware threads\n", clients, seconds, std::thread::hardware_concurrency());
    Result bare_result = load(bare_port, "/api/server-info", clients, seconds);
    Result info = load(port, "/api/server-info", clients, seconds);
    Result status = load(port, "/api/auth/status", clients, seconds);
    print("bare cpp-httplib constant", bare_result);
    print("tolva /api/server-info", info);
    print("tolva /api/auth/status", status);
    if (bare_result.requests_per_second > 0) {
        std::printf("ratio server-info / bare:  %.2f\n", info.requests_per_second / bare_result.requests_per_second);
        std::printf("ratio auth/status / bare:  %.2f\n", status.requests_per_second / bare_result.requests_per_second);
    }

    auto hash_start = Clock::now();
    constexpr int hashes = 10;
    for (int i = 0; i < hashes; ++i)
        tolva::hash_password("benchmark-password");
    double hash_ms = std::chrono::duration<double, std::milli>(Clock::now() - hash_start).count() / hashes;
    std::printf("password hash (PBKDF2-SHA256, 120000 rounds): %.1f ms\n", hash_ms);
    std::printf("tolva resident memory: idle %ld KiB, after load %ld KiB\n", idle_kib, resident_kib(pid));

    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    bare.stop();
    bare_thread.join();
    std::error_code error;
    fs::remove_all(scratch, error);
    return 0;
}
