// Load benchmark of clock-ins: records per second and p50/p99 latency of
// POST /api/attendance/{token} from 32 concurrent registered phones (the full endpoint: code
// check, device lookup and its last-use stamp, contract choice, the log row, the code's count
// and the alert row, all in one write transaction), beside a bare cpp-httplib server that
// answers a constant 201 JSON with the same connection policy (one request per connection,
// TCP_NODELAY). A helper renews the counter code every 8 seconds, as the counter page does.
//
//   ./build/bench/attendance_bench [seconds] [phones]
#include "support/bench_server.h"
#include "support/server_fixture.h"
#include "common/json.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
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

// Used for the set-up and code requests, not for the timed ones. Each call opens its own
// connection, and no answer or a status of 300 and up becomes an exception carrying the server's
// text.
Json post(int port, const std::string& path, const Json& body, const httplib::Headers& headers = {})
{
    httplib::Client client("127.0.0.1", port);
    auto answer = client.Post(path, headers, body.dump(), "application/json");
    if (!answer || answer->status >= 300)
        throw std::runtime_error("POST " + path + " failed: " + (answer ? answer->body : "no answer"));
    return Json::parse(answer->body);
}

// Takes everything after "token=" (6 characters) to the end of the address, so the token has to be
// its last part.
std::string token_of(const Json& code)
{
    std::string url = code["attendanceUrl"];
    return url.substr(url.find("token=") + 6);
}

// The rate and the percentiles cover only requests answered 201. `failures` counts the rest, and
// `server_errors` is the part of those that got a 5xx or no answer.
struct Result {
    double per_second = 0;
    double p50_ms = 0;
    double p99_ms = 0;
    long failures = 0;
    long server_errors = 0;
};

// Each phone sends requests one after another until the time is up; `path_of` gives the
// target at the moment of sending (the current code), `headers_of` the phone's own headers.
template<typename Path, typename Headers>
Result load(int port, int phones, double seconds, Path path_of, Headers headers_of)
{
    // One list per phone: a thread appends only to its own, so no lock is needed and none distorts
    // the timing.
    std::vector<std::vector<double>> latencies(phones);
    std::atomic<long> failures { 0 }, server_errors { 0 };
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int p = 0; p < phones; ++p) {
        // `p` is captured by value because the loop goes on changing it. The rest is captured by
        // reference, which holds because the threads are joined before this function returns.
        threads.emplace_back([&, p] {
            int n = 0;
            while (Clock::now() < deadline) {
                Json body = { { "action", n++ % 2 ? "clock_out" : "clock_in" } };
                // The clock starts before the client exists, so the connect is part of the
                // latency, as is the wait for the code's lock inside `path_of`.
                auto begin = Clock::now();
                httplib::Client client("127.0.0.1", port);
                auto answer = client.Post(path_of(), headers_of(p), body.dump(), "application/json");
                auto end = Clock::now();
                if (!answer || answer->status != 201) {
                    ++failures;
                    // Adds 1 for no answer or a 5xx. A 409, for example, raises `failures` alone.
                    server_errors += !answer || answer->status >= 500;
                    continue;
                }
                latencies[p].push_back(std::chrono::duration<double, std::milli>(end - begin).count());
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // Taken after the joins: requests begun before the deadline may end after it, and they are
    // counted, so their time has to be counted too.
    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    std::vector<double> all;
    for (auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Result result;
    result.failures = failures;
    result.server_errors = server_errors;
    // Without this, the percentiles below would index an empty list. The failure counts are
    // already set.
    if (all.empty())
        return result;
    result.per_second = all.size() / elapsed;
    result.p50_ms = all[all.size() / 2];
    // With 1000 samples, p50 is index 500 and p99 index 990; with a single sample both are index
    // 0.
    result.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return result;
}

void print(const char* name, const Result& r)
{
    std::printf("%-30s %8.0f /s   p50 %6.2f ms   p99 %7.2f ms   refused %ld   5xx or no answer %ld\n", name,
        r.per_second, r.p50_ms, r.p99_ms, r.failures, r.server_errors);
}

}

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    int phones = argc > 2 ? std::atoi(argv[2]) : 32;
    fs::path binary = TOLVA_BINARY;
    // The process id in the name keeps two runs at the same time out of each other's folder.
    fs::path scratch = fs::temp_directory_path() / ("tolva-attendance-bench-" + std::to_string(getpid()));

    httplib::Server bare;
    bare.set_keep_alive_max_count(1);
    bare.set_tcp_nodelay(true);
    bare.Post(R"(/api/attendance/.*)", [](const httplib::Request&, httplib::Response& response) {
        response.status = 201;
        response.set_content(R"({"id":"att_000000000000","workerName":"근무자","action":"clock_in","recordedAt":"2026-05-01T09:00:00+09:00"})",
            "application/json; charset=utf-8");
    });
    // Binding before the thread starts makes the port known here and leaves the thread only the
    // accept loop.
    int bare_port = bare.bind_to_any_port("127.0.0.1");
    std::thread bare_thread([&] { bare.listen_after_bind(); });

    // BENCH_TOLVA_PORT: load a server that is already running (under a debugger, say) instead.
    const char* given_port = getenv("BENCH_TOLVA_PORT");
    int port = given_port ? std::atoi(given_port) : free_port();
    // A pid of 0 marks a server this program did not start, which the end of `main` then leaves
    // running. The suffix is what the workers' first passwords below end in.
    pid_t pid = given_port ? 0 : start_bench_server(binary, scratch, port, { { "TOLVA_WORKER_PASSWORD_SUFFIX", "t!" } });
    int status = 0;
    try {
        // One store, `phones` workers with a registered phone each.
        std::string owner = post(port, "/api/auth/login", { { "username", "사장님" }, { "password", "7315" } })["token"];
        httplib::Headers as_owner { { "Authorization", "Bearer " + owner } };
        std::string store = post(port, "/api/stores", { { "storeName", "벤치점" } }, as_owner)["id"];
        std::vector<httplib::Headers> phone_headers;
        std::string token;
        auto setup_started = Clock::now();
        for (int p = 0; p < phones; ++p) {
            char phone[20];
            // Fixed widths, because the digits are cut out by position below: p = 5 gives
            // 010-8005-1005, hence 01080051005.
            std::snprintf(phone, sizeof phone, "010-8%03d-%04d", p % 1000, (1000 + p) % 10000);
            post(port, "/api/workers", { { "storeId", store }, { "name", "근무자" + std::to_string(p) }, { "phone", phone } }, as_owner);
            std::string digits = std::string(phone).substr(0, 3) + std::string(phone).substr(4, 4) + std::string(phone).substr(9);
            // A first password only lets the worker choose a new one.
            std::string first = digits.substr(7) + "t!", own = first + "-own";
            std::string worker_token = post(port, "/api/auth/login", { { "username", digits }, { "password", first } })["token"];
            post(port, "/api/auth/change-password", { { "currentPassword", first }, { "newPassword", own }, { "confirmPassword", own } },
                { { "Authorization", "Bearer " + worker_token } });
            // A code lives 15 seconds, and a password change is slow on purpose: one code per phone.
            token = token_of(post(port, "/api/attendance-qr", { { "storeId", store } }, as_owner));
            Json device = post(port, "/api/attendance/" + token + "/device", { { "username", digits }, { "password", own } });
            // Pushed in the order of `p`, so the load's phone number is also the index of its
            // headers.
            phone_headers.push_back({ { "X-Tolva-Device", device["deviceToken"].get<std::string>() },
                { "User-Agent", "attendance-bench" } });
        }
        double setup_s = std::chrono::duration<double>(Clock::now() - setup_started).count();

        // Guards `current`, which the renewing thread writes while the phones read it.
        std::mutex code_lock;
        std::string current = token_of(post(port, "/api/attendance-qr", { { "storeId", store } }, as_owner));
        std::atomic<bool> running { true };
        // Starts before the bare case, so that the code is still a live one when the tolva case
        // begins after it.
        std::thread counter([&] {
            auto next = Clock::now() + std::chrono::seconds(8);
            while (running) {
                // Short naps instead of one of 8 seconds let the join below return soon after
                // `running` is cleared.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (Clock::now() < next)
                    continue;
                // The request is made before the lock is taken, so phones wait for the swap of a
                // string and not for a round trip.
                std::string fresh = token_of(post(port, "/api/counter-qr", { { "storeId", store } }, as_owner));
                std::lock_guard guard(code_lock);
                current = fresh;
                next = Clock::now() + std::chrono::seconds(8);
            }
        });
        auto code_path = [&] {
            std::lock_guard guard(code_lock);
            return "/api/attendance/" + current;
        };

        std::printf("%d phones, %.1f s per case, %u hardware threads (setup of %d phones: %.1f s)\n", phones, seconds,
            std::thread::hardware_concurrency(), phones, setup_s);
        Result bare_result = load(bare_port, phones, seconds, [] { return std::string("/api/attendance/x"); },
            [&](int p) { return phone_headers[p]; });
        Result clock_result = load(port, phones, seconds, code_path, [&](int p) { return phone_headers[p]; });
        // Cleared before the join, which would otherwise wait for ever.
        running = false;
        counter.join();
        print("bare cpp-httplib constant 201", bare_result);
        print("tolva clock-in/out", clock_result);
        if (bare_result.per_second > 0)
            std::printf("ratio clock-in / bare: %.3f\n", clock_result.per_second / bare_result.per_second);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", error.what());
        status = 1;
    }
    // Only a server started here is stopped. An unclean exit is reported but leaves this program's
    // own exit status as it is.
    if (pid > 0) {
        kill(pid, SIGTERM);
        int exit_status = 0;
        waitpid(pid, &exit_status, 0);
        if (!WIFEXITED(exit_status) || WEXITSTATUS(exit_status) != 0)
            std::fprintf(stderr, "tolva did not stop cleanly (wait status %d)\n", exit_status);
    }
    // Outside the `try`, so a failed run gets here too: `stop` ends the accept loop, and the join
    // needs that to return.
    bare.stop();
    bare_thread.join();
    std::error_code error;
    // The form with an error code does not throw, for instance when a given server was used and
    // the folder was not made here.
    fs::remove_all(scratch, error);
    return status;
}
