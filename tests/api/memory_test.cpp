// Memory that a burst of requests took comes back once the burst is over. Many clients at once
// leave freed memory in many allocator arenas, and large answers leave large free blocks; a
// server that kept them would sit at the peak of its busiest minute for the rest of its life.
//
// The bound is the one the program promises: within 64 MiB of its resident size before the
// load, a few seconds after the load ends. The test waits up to 15 seconds for it, so a slow or
// busy machine only makes it wait longer. Its burst raises the resident size several times the
// bound (from about 20 MiB to some 160 here, kept for good without the return of freed memory);
// a burst that did not raise it past the bound fails, as it could not tell the two apart.
#include "support/server_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

using namespace tolva;
using namespace tolva::testing;

namespace {

long resident_kib(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

Json weekdays_pattern()
{
    Json pattern = Json::object();
    for (const char* key : { "0", "1", "2", "3", "4", "5" })
        pattern[key] = { { "enabled", true }, { "start", "09:00" }, { "end", "18:00" }, { "breakMinutes", 60 } };
    return pattern;
}

constexpr long BOUND_KIB = 64 * 1024;
// Enough workers that 32 clients' answers and their objects together raise the resident size
// well past the bound.
constexpr int WORKERS = 40;

}

TEST(Memory, ResidentSizeComesBackAfterABurst)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under the address sanitizer freed memory is held in its quarantine and shadow on purpose, "
                    "so the resident size says nothing about what the program keeps";
#endif
    if (under_wine())
        GTEST_SKIP() << "under Wine the process /proc shows is Wine's, whose heap is not the program's to return";
    TolvaServer server;
    std::string owner = server.login_owner();
    std::string store = server.post("/api/stores", { { "storeName", "메모리점" } }, owner).json.value("id", "");
    for (int w = 0; w < WORKERS; ++w) {
        std::string worker = server.post("/api/workers", { { "storeId", store }, { "name", "근무자" + std::to_string(w) } },
                                       owner)
                                 .json.value("id", "");
        auto contract = server.post("/api/contracts",
            { { "storeId", store }, { "workerId", worker }, { "title", "근로계약" }, { "startDate", "2025-01-01" },
                { "hourlyWage", 10030 }, { "weeklyPattern", weekdays_pattern() } },
            owner);
        ASSERT_EQ(contract.status, 201) << contract.body;
        ASSERT_EQ(server.post("/api/generate-schedule",
                      { { "contractId", contract.json["id"] }, { "fromDate", "2025-01-01" }, { "toDate", "2025-06-30" } },
                      owner)
                      .status,
            201);
    }
    // Each answer is some hundred kilobytes; its rows and objects in the server take many times that.
    std::vector<std::string> targets;
    for (int m = 1; m <= 6; ++m) {
        char month[8];
        std::snprintf(month, sizeof month, "2025-%02d", m);
        targets.push_back("/api/attendance-results?storeId=" + store + "&month=" + month);
    }
    ASSERT_EQ(server.get(targets[0], owner).status, 200);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    long idle = resident_kib(server.pid());
    ASSERT_GT(idle, 0);

    std::atomic<long> peak { idle };
    std::atomic<int> failures { 0 };
    std::vector<std::thread> clients;
    for (int c = 0; c < 32; ++c)
        clients.emplace_back([&, c] {
            for (int n = 0; n < 6; ++n) {
                if (server.get(targets[(c + n) % targets.size()], owner).status != 200)
                    ++failures;
                long now = resident_kib(server.pid());
                for (long seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) { }
            }
        });
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(failures, 0);
    long after = resident_kib(server.pid());
    // A burst that stays within the bound would prove nothing: the test is then too small.
    ASSERT_GT(std::max(peak.load(), after) - idle, BOUND_KIB)
        << "the load raised the resident size only from " << idle / 1024 << " to " << peak / 1024
        << " MiB here: nothing to give back, so the burst needs to be larger";

    long settled = after;
    for (int waited = 0; waited < 150 && settled - idle > BOUND_KIB; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        settled = resident_kib(server.pid());
    }
    EXPECT_LE(settled - idle, BOUND_KIB) << "idle " << idle / 1024 << " MiB, peak " << peak / 1024 << " MiB, still "
                                         << settled / 1024 << " MiB 15 s after the load";
}
