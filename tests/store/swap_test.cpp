// The swap gate of the connection scope, which keeps transactions and a replacement of the live
// file apart, and the naming rules of backup files.
#include "store/backup.h"
#include "store/db.h"
#include "support/server_fixture.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace tolva::store;
namespace fs = std::filesystem;

namespace {

// Events in the order they happened, from several threads.
struct Timeline {
    // std::mutex is not recursive, so has() must not hold it while calling at() and size(), which
    // each take it.
    std::mutex lock;
    std::vector<std::string> events;
    void add(const std::string& event)
    {
        std::lock_guard guard(lock);
        events.push_back(event);
    }
    bool has(const std::string& event) { return at(event) != size(); }
    size_t size()
    {
        std::lock_guard guard(lock);
        return events.size();
    }
    // Gives the index of the first match; an event not recorded yields the current number of
    // events, one past the last index.
    size_t at(const std::string& event)
    {
        std::lock_guard guard(lock);
        return std::find(events.begin(), events.end(), event) - events.begin();
    }
};

// Used both to let the swapper reach the gate and to keep its swap open while the latecomer asks
// for a transaction.
void wait_a_moment() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

}

TEST(SwapGate, ASwapWaitsForOpenTransactionsAndHoldsNewOnesBack)
{
    tolva::testing::TempDir folder;
    fs::path db = folder.path / "swap.db";
    Timeline timeline;

    // Held by pointer so that reset() can end this scope in the middle of the test.
    auto writer = std::make_unique<Database>(db, Access::Write);
    writer->exec_script("CREATE TABLE t (x INTEGER)");
    std::thread swapper([&] {
        DatabaseSwap swap;
        timeline.add("swap begins");
        wait_a_moment();
        // Recorded while the swap is still held; its destructor runs after this line, so a waiting
        // reader cannot get its event in first.
        timeline.add("swap ends");
    });
    wait_a_moment();
    // The swap is waiting for this transaction; the same thread may still open another scope.
    {
        // Holding this scope back would deadlock: the thread would wait for the swap, which waits
        // for this thread's own writer.
        Database nested(db, Access::Read);
        nested.commit();
    }
    // Recorded before the commit, because the swapper may go ahead as soon as the transaction
    // ends.
    timeline.add("writer commits");
    writer->commit();
    writer.reset();

    // Wait until the swap holds the file, then ask for a new transaction.
    while (!timeline.has("swap begins"))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::thread latecomer([&] {
        Database reader(db, Access::Read);
        timeline.add("latecomer reads");
        reader.commit();
    });
    swapper.join();
    latecomer.join();

    EXPECT_LT(timeline.at("writer commits"), timeline.at("swap begins"));
    EXPECT_LT(timeline.at("swap ends"), timeline.at("latecomer reads"));
}

TEST(SwapGate, TheSwappingThreadOpensScopesOfItsOwnAndASwapInsideATransactionIsRefused)
{
    tolva::testing::TempDir folder;
    fs::path db = folder.path / "swap.db";
    {
        DatabaseSwap swap;
        Database inside(db, Access::Write);
        inside.exec_script("CREATE TABLE t (x INTEGER)");
        inside.commit();
    }
    Database open(db, Access::Read);
    // The read transaction belongs to this same thread, so waiting for it here would never end;
    // the swap throws instead.
    EXPECT_THROW(DatabaseSwap {}, std::logic_error);
    open.commit();
    // `open` is still in scope, so it is the commit, not the destructor, that lets a swap start.
    DatabaseSwap after_commit;
}

TEST(BackupNames, VersionLabelsAndNamesThatNeverOverwrite)
{
    struct Case {
        const char* version;
        const char* label;
    } cases[] = {
        { "", "legacy" },
        { "1.5.20", "1.5.20" },
        { "1.5.20 beta", "1.5.20-beta" },
        { "1.5.20  beta/2", "1.5.20-beta-2" },
        { "v1_2-rc.3", "v1_2-rc.3" },
        { "버전 1", "-1" },
    };
    // A run of other characters becomes one dash: the two spaces before "beta" give one, the slash
    // another.
    for (const Case& c : cases)
        EXPECT_EQ(backup_version_label(c.version), c.label) << c.version;

    tolva::testing::TempDir folder;
    EXPECT_EQ(unused_backup_path(folder.path, "pre-restore-20250301-101500.db"), folder.path / "pre-restore-20250301-101500.db");
    std::ofstream(folder.path / "pre-restore-20250301-101500.db") << "x";
    std::ofstream(folder.path / "pre-restore-20250301-101500-2.db") << "x";
    // The plain name and "-2" now exist on disk, so the count moves on to "-3".
    EXPECT_EQ(unused_backup_path(folder.path, "pre-restore-20250301-101500.db"), folder.path / "pre-restore-20250301-101500-3.db");
}
