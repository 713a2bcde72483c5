// Load benchmark of the HTTP server: requests per second, p50 and p99 latency with 32
// concurrent clients and a new connection per request, beside a bare cpp-httplib server
// answering a constant JSON with the same connection policy (one request per connection,
// TCP_NODELAY), all in one run. Cases: server-info, auth status, the owner's store list (a
// logged-in list), the contract list of one store with 30 and with 100 contracts (and a single
// request of each beside SQLite reading the same rows and revisions), store writes and worker
// writes (each worker with a phone gets a login account). Also one password hash and the
// server's resident memory.
//
//   ./build/bench/http_bench [seconds-per-case] [clients] [tolva-binary...]
//
// Several binaries (an older build and this one, for a before/after table) run one after the
// other against the same bare server, each beside a fresh measurement of it.
#include "support/bench_server.h"
#include "support/server_fixture.h"
#include "access/passwords.h"
#include "common/json.h"

#include <sqlite3.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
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

using tolva::testing::free_port;
using tolva::testing::start_bench_server;
using tolva::testing::stop_bench_server;

namespace {

// Outcome of one load case. When no request succeeds, the three timing figures stay 0 and only the
// failure count carries information.
struct Result {
    double requests_per_second = 0;
    double p50_ms = 0;
    double p99_ms = 0;
    // Requests that got no answer or a status other than 200 and 201. They are left out of the
    // rate and the percentiles, so those figures should be read together with this count.
    long failures = 0;
};

// Describes the request that every client thread of a case repeats. The threads share one Target
// by reference and call body concurrently, so a body function must not change shared state without
// its own locking.
struct Target {
    std::string method = "GET";
    std::string path;
    // Bearer token; when it is empty, load sends no Authorization header at all.
    std::string token;
    // Body of the n-th request of a client (POST only); empty function: no body.
    std::function<std::string(int client, long n)> body;
};

// Closed-loop load: each client thread sends its next request only after the previous one has
// finished, so at most `clients` requests are in flight and a slower server is simply asked less
// often.
Result load(int port, const Target& target, int clients, double seconds)
{
    // One list per client, created before the threads start. Each thread appends only to its own
    // list, so no lock is needed, and the lists are merged after the join.
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<long> failures { 0 };
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        // The index c is captured by value because the loop goes on changing it while earlier
        // threads run. The other captures are references, which stay valid because the threads are
        // joined before this function returns.
        threads.emplace_back([&, c] {
            httplib::Headers headers;
            if (!target.token.empty())
                headers.emplace("Authorization", "Bearer " + target.token);
            long n = 0;
            // The deadline is checked only between requests. One that has already begun runs to
            // its end and is counted.
            while (Clock::now() < deadline) {
                auto begin = Clock::now();
                // A fresh client per request forces a new TCP connection. The connection is opened
                // during the call below, so connecting is part of the measured latency.
                httplib::Client client("127.0.0.1", port);
                client.set_read_timeout(30);
                // n advances only when a body is built, and it advances for failed requests too,
                // so a client does not send the same number twice.
                httplib::Result answer = target.method == "POST"
                    ? client.Post(target.path, headers, target.body ? target.body(c, n++) : "", "application/json")
                    : client.Get(target.path, headers);
                auto end = Clock::now();
                // A transport error leaves the answer empty, so that is tested before the status
                // is read.
                if (!answer || (answer->status != 200 && answer->status != 201)) {
                    ++failures;
                    continue;
                }
                latencies[c].push_back(std::chrono::duration<double, std::milli>(end - begin).count());
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // Measured after the join rather than taken from `seconds`, because the last requests may
    // finish past the deadline and their time has to count in the rate.
    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    std::vector<double> all;
    for (auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Result result;
    result.failures = failures;
    // Without samples there is no element to pick below, so return early with zero timings and the
    // failure count.
    if (all.empty())
        return result;
    result.requests_per_second = all.size() / elapsed;
    // Both percentiles are picked by index from the sorted samples, without interpolation. With
    // 250 samples, p50 is element 125 and p99 is element 250 * 99 / 100 = 247.
    result.p50_ms = all[all.size() / 2];
    result.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return result;
}

// Shorthand for an anonymous GET without a body.
Result load(int port, const std::string& path, int clients, double seconds)
{
    return load(port, Target { "GET", path, "", {} }, clients, seconds);
}

// Median time of one request, alone.
double single_ms(int port, const Target& target, int repeats = 30)
{
    std::vector<double> times;
    // The header is sent even for an empty token, unlike in load, so this suits targets that carry
    // one.
    httplib::Headers headers { { "Authorization", "Bearer " + target.token } };
    for (int i = 0; i < repeats; ++i) {
        httplib::Client client("127.0.0.1", port);
        auto begin = Clock::now();
        auto answer = client.Get(target.path, headers);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        // A failed request ends the run here instead of being counted, since a quick error answer
        // would distort the median.
        if (!answer || answer->status != 200)
            throw std::runtime_error("request failed: " + target.path);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// What SQLite alone needs to read a store's contract rows and their revisions: every column
// of every row stepped through, median of several readings.
double sqlite_read_ms(const fs::path& db_path, const std::string& store_id, int repeats = 30)
{
    sqlite3* db = nullptr;
    // Read-only, so this comparison cannot change the database that the running server is using.
    sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const char* queries[] = { "SELECT * FROM contracts WHERE store_id = ?",
        "SELECT v.* FROM contract_revisions v JOIN contracts c ON c.id = v.contract_id WHERE c.store_id = ? "
        "ORDER BY v.contract_id, v.revision_no" };
    std::vector<double> times;
    // Sums the column sizes, plus one for each value that is not NULL. The total makes the loop
    // fetch every column and shows at the end whether anything was read.
    size_t bytes = 0;
    for (int i = 0; i < repeats; ++i) {
        auto begin = Clock::now();
        for (const char* sql : queries) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
            sqlite3_bind_text(statement, 1, store_id.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(statement); ++c)
                    bytes += sqlite3_column_bytes(statement, c) + (sqlite3_column_text(statement, c) ? 1 : 0);
            }
            // Preparing and finalizing lie inside the timed section, so each reading includes the
            // cost of compiling both queries.
            sqlite3_finalize(statement);
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    sqlite3_close(db);
    std::sort(times.begin(), times.end());
    // -1 means that no data was read, for example because the store has no contracts or a query
    // could not be prepared.
    return bytes > 0 ? times[times.size() / 2] : -1;
}

// Sends one JSON request for setup and returns the parsed answer. Any method other than "POST"
// goes out as PUT. A missing answer or a status of 300 and above throws, so the cases never run on
// half-built data.
Json call(int port, const std::string& method, const std::string& path, const Json& body, const std::string& token = "")
{
    httplib::Client client("127.0.0.1", port);
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    auto answer = method == "POST" ? client.Post(path, headers, body.dump(), "application/json")
                                   : client.Put(path, headers, body.dump(), "application/json");
    if (!answer || answer->status >= 300)
        throw std::runtime_error(method + " " + path + " failed: " + (answer ? answer->body : "no answer"));
    return Json::parse(answer->body);
}

// A store with `count` contracts, each changed once so it carries a revision.
std::string store_with_contracts(int port, const std::string& owner, int count)
{
    // The ids returned by the server are used in the later requests, so the order must stay store,
    // worker, contract, change.
    std::string store = call(port, "POST", "/api/stores", { { "storeName", "벤치" + std::to_string(count) } }, owner)["id"];
    Json pattern = { { "0", { { "enabled", true }, { "start", "09:00" }, { "end", "18:00" }, { "breakMinutes", 60 } } },
        { "2", { { "enabled", true }, { "start", "13:00" }, { "end", "22:00" }, { "breakMinutes", 60 } } } };
    for (int i = 0; i < count; ++i) {
        std::string worker = call(port, "POST", "/api/workers", { { "storeId", store }, { "name", "근무자" + std::to_string(i) } },
            owner)["id"];
        Json body = { { "storeId", store }, { "workerId", worker }, { "title", "근로계약" }, { "startDate", "2025-01-01" },
            { "hourlyWage", 10320 }, { "weeklyPattern", pattern } };
        std::string contract = call(port, "POST", "/api/contracts", body, owner)["id"];
        // The same body is sent again with the wage raised from 10320 to 11000 plus an effective
        // date and a reason; the PUT carries the whole contract, not just the changed fields.
        body["hourlyWage"] = 11000;
        body["changeEffectiveDate"] = "2025-03-01";
        body["changeReason"] = "시급 인상";
        call(port, "PUT", "/api/contracts/" + contract, body, owner);
    }
    return store;
}

// Reads the resident set size from Linux's /proc. A line such as "VmRSS:   20480 kB" gives 20480,
// as stol skips the leading blanks and stops at the unit. Returns -1 if the process is gone or the
// line is absent.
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

// Rate of the bare server that print divides by. run_cases sets it anew for each binary before
// printing its first row; while it is 0, the ratio prints as 0.00x.
double g_bare_rps = 0;

void print(const char* name, const Result& r)
{
    std::printf("%-34s %9.0f req/s  %5.2fx bare   p50 %7.2f ms   p99 %7.2f ms   failures %ld\n", name,
        r.requests_per_second, g_bare_rps > 0 ? r.requests_per_second / g_bare_rps : 0.0, r.p50_ms, r.p99_ms, r.failures);
    // Flushed per row so that results appear as each case ends, even when the output goes to a
    // pipe or a file.
    std::fflush(stdout);
}

}

// Every case against one build of tolva, after the bare server is measured again.
void run_cases(const fs::path& binary, const fs::path& scratch, int bare_port, int clients, double seconds)
{
    int port = free_port();
    pid_t pid = start_bench_server(binary, scratch, port);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Taken before the login and the test data, so the later reading shows what the whole run
    // added.
    long idle_kib = resident_kib(pid);

    std::printf("\n%s\n", binary.c_str());
    std::string owner = call(port, "POST", "/api/auth/login", { { "username", "사장님" }, { "password", "7315" } })["token"];
    std::string store30 = store_with_contracts(port, owner, 30);
    std::string store100 = store_with_contracts(port, owner, 100);
    Target list30 { "GET", "/api/contracts?storeId=" + store30, owner, {} };
    Target list100 { "GET", "/api/contracts?storeId=" + store100, owner, {} };
    // Must match the place where the server keeps its database under the scratch directory,
    // because sqlite_read_ms opens the file directly.
    fs::path db_path = scratch / "data" / "app.db";

    // The bare server is measured first since every following row is printed relative to it; its
    // own row therefore reads 1.00x.
    Result bare_result = load(bare_port, "/api/server-info", clients, seconds);
    g_bare_rps = bare_result.requests_per_second;
    print("bare cpp-httplib constant", bare_result);
    print("GET /api/server-info", load(port, "/api/server-info", clients, seconds));
    print("GET /api/auth/status", load(port, "/api/auth/status", clients, seconds));
    // Runs before the POST case below, which adds a store per request and would make this list
    // much longer.
    print("GET /api/stores (logged in)", load(port, Target { "GET", "/api/stores", owner, {} }, clients, seconds));
    print("GET /api/contracts, 30 contracts", load(port, list30, clients, seconds));
    print("GET /api/contracts, 100 contracts", load(port, list100, clients, seconds));
    auto store_body = [](int c, long n) { return Json { { "storeName", "쓰기" + std::to_string(c) + "-" + std::to_string(n) } }.dump(); };
    print("POST /api/stores", load(port, Target { "POST", "/api/stores", owner, store_body }, clients, seconds));
    auto worker_body = [&store30](int c, long n) {
        char phone[32];
        // Client and request number together form the phone number: client 3 with n = 42 gives
        // 010-1003-0042. A client's numbers repeat after 10000 requests.
        std::snprintf(phone, sizeof phone, "010-%04d-%04ld", 1000 + c, n % 10000);
        return Json { { "storeId", store30 }, { "name", "전화" + std::to_string(c) }, { "phone", phone } }.dump();
    };
    print("POST /api/workers (with phone)", load(port, Target { "POST", "/api/workers", owner, worker_body }, clients, seconds));

    // Measured after the load cases, when no other requests from this benchmark are running. The
    // worker writes added workers to the first store but no contracts, so the lists still hold 30
    // and 100.
    double one30 = single_ms(port, list30), one100 = single_ms(port, list100);
    double read30 = sqlite_read_ms(db_path, store30), read100 = sqlite_read_ms(db_path, store100);
    std::printf("one contract list alone: 30 contracts %.2f ms (SQLite reading rows and revisions %.3f ms, %.1fx), "
                "100 contracts %.2f ms (SQLite %.3f ms, %.1fx)\n",
        one30, read30, one30 / read30, one100, read100, one100 / read100);
    std::printf("tolva resident memory: idle %ld KiB, after load %ld KiB\n", idle_kib, resident_kib(pid));

    kill(pid, SIGTERM);
    // Wait until the server has exited before deleting the directory that holds its database.
    waitpid(pid, nullptr, 0);
    // With an error code, a failed cleanup does not throw and the remaining binaries are still
    // measured.
    std::error_code error;
    fs::remove_all(scratch, error);
}

// The arguments are positional, so naming a binary requires giving seconds and clients first.
// Without one, the path compiled in as TOLVA_BINARY is used.
int main(int argc, char** argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    int clients = argc > 2 ? std::atoi(argv[2]) : 32;
    std::vector<fs::path> binaries;
    for (int i = 3; i < argc; ++i)
        binaries.emplace_back(argv[i]);
    if (binaries.empty())
        binaries.emplace_back(TOLVA_BINARY);

    // The bare server: a constant JSON, same connection policy as tolva.
    httplib::Server bare;
    // One request per connection, so that keep-alive does not give the bare server an advantage.
    bare.set_keep_alive_max_count(1);
    bare.set_tcp_nodelay(true);
    bare.Get("/api/server-info", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"currentUrl":"http://127.0.0.1:1","lanUrl":"http://127.0.0.1:1"})",
            "application/json; charset=utf-8");
    });
    // Binding happens before the thread starts, so the port is known here; listen_after_bind then
    // blocks and needs a thread of its own.
    int bare_port = bare.bind_to_any_port("127.0.0.1");
    std::thread bare_thread([&] { bare.listen_after_bind(); });

    std::printf("%d clients, %.1f s per case, %u hardware threads\n", clients, seconds, std::thread::hardware_concurrency());
    // Each binary gets its own scratch directory, named by process id and position, so no data
    // carries over between binaries or parallel runs.
    for (size_t i = 0; i < binaries.size(); ++i)
        run_cases(binaries[i], fs::temp_directory_path() / ("tolva-bench-" + std::to_string(getpid()) + "-" + std::to_string(i)),
            bare_port, clients, seconds);

    // Runs in this process on one thread and reports the mean of ten hashes, independent of the
    // servers measured above.
    auto hash_start = Clock::now();
    constexpr int hashes = 10;
    for (int i = 0; i < hashes; ++i)
        tolva::hash_password("benchmark-password");
    double hash_ms = std::chrono::duration<double, std::milli>(Clock::now() - hash_start).count() / hashes;
    std::printf("\npassword hash (PBKDF2-SHA256, 120000 rounds): %.1f ms\n", hash_ms);

    // stop makes the blocking listen call return. The join must follow, because destroying a
    // thread that is still joinable terminates the program.
    bare.stop();
    bare_thread.join();
    return 0;
}
