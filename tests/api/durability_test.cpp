// Acknowledged writes survive the process being killed mid-flight: writers in a loop, kill -9,
// restart on the same data folder, the integrity check, and every write that was answered
// 201 is there.
#include "store/db.h"
#include "support/server_fixture.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <set>
#include <thread>

using namespace tolva::testing;

// The data folder and the acknowledged set outlive the rounds, so round 2 also checks the writes
// of rounds 0 and 1, which have by then been through further kills and restarts.
TEST(Durability, KillDuringWritesLosesNoAcknowledgedWrite)
{
    TempDir data;
    std::set<std::string> acknowledged;
    for (int round = 0; round < 3; ++round) {
        auto server = std::make_unique<TolvaServer>(ServerOptions { .data_dir = data.path / "data" });
        std::string owner = server->login_owner();
        std::atomic<bool> stop { false };
        std::mutex lock;
        std::vector<std::thread> writers;
        for (int w = 0; w < 6; ++w) {
            // Only w is copied, because the loop changes it. The rest is captured by reference,
            // which holds because the writers are joined before the round's locals go away.
            writers.emplace_back([&, w] {
                for (int n = 0; !stop; ++n) {
                    httplib::Client client("127.0.0.1", server->port());
                    client.set_read_timeout(5);
                    std::string name = "r" + std::to_string(round) + "-w" + std::to_string(w) + "-" + std::to_string(n);
                    auto answer = client.Post("/api/stores", { { "Authorization", "Bearer " + owner } },
                        Json { { "storeName", name } }.dump(), "application/json");
                    // A write cut off by the kill may or may not be in the database, so it is not
                    // recorded. The check below only looks for missing ids; extra rows are fine.
                    if (!answer || answer->status != 201)
                        continue;
                    std::lock_guard guard(lock);
                    acknowledged.insert(Json::parse(answer->body)["id"].get<std::string>());
                }
            });
        }
        // Let writes pile up, then end the process in the middle of them.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Ends at 300, 600 or 900 ids by round, since the set keeps growing, or after five
        // seconds. Sleeping comes before locking, so the writers can insert meanwhile.
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::lock_guard guard(lock);
            if (acknowledged.size() >= static_cast<size_t>(300 * (round + 1)))
                break;
        }
        // The kill comes before the stop flag, so the writers are still sending when the process
        // dies. After the joins the set can be read without the lock.
        server->kill_hard();
        stop = true;
        for (auto& writer : writers)
            writer.join();

        // The next start finds every acknowledged write, in a sound file.
        TolvaServer restarted(ServerOptions { .data_dir = data.path / "data" });
        {
            tolva::store::Database db(restarted.db_path(), tolva::store::Access::Read);
            EXPECT_EQ(db.scalar("PRAGMA integrity_check").get<std::string>(), "ok");
            std::set<std::string> present;
            for (const Json& row : db.query("SELECT id FROM stores"))
                present.insert(row["id"].get<std::string>());
            size_t missing = 0;
            for (const std::string& id : acknowledged)
                missing += present.count(id) == 0;
            EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged writes after round " << round;
            // A floor of 50, 100 and 150 ids, so that a round with hardly any writes cannot pass
            // as proof.
            EXPECT_GT(acknowledged.size(), static_cast<size_t>(50 * (round + 1)));
        }
        restarted.stop();
    }
}
