// Writers of the live file that come together share one commit: a writer that fails undoes only
// its own changes, readers see nothing before the commit, and a commit that fails is a failure
// for every writer it held.
#include "store/db.h"
#include "support/server_fixture.h"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace tolva::store;
namespace fs = std::filesystem;

namespace {

struct WriteTimeline {
    std::mutex lock;
    std::vector<std::string> events;
    void add(const std::string& event)
    {
        std::lock_guard guard(lock);
        events.push_back(event);
    }
    size_t at(const std::string& event)
    {
        std::lock_guard guard(lock);
        return std::find(events.begin(), events.end(), event) - events.begin();
    }
};

// Long enough for a started thread to be waiting for its turn.
void until_queued() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }

std::vector<std::string> ids(const fs::path& path, const std::string& table)
{
    Database db(path, Access::Read);
    std::vector<std::string> found;
    for (const Json& row : db.query("SELECT id FROM " + table + " ORDER BY id"))
        found.push_back(row["id"]);
    return found;
}

// A live file in write-ahead mode, whose writers share commits, with the tables of `schema`.
fs::path live_file(const tolva::testing::TempDir& folder, const std::string& schema)
{
    fs::path path = folder.path / "app.db";
    use_write_ahead_log(path);
    Database db(path, Access::Write);
    db.exec_script(schema);
    db.commit();
    return path;
}

}

TEST(WriteGroup, AFailingWriterUndoesOnlyItsOwnChangesAndReadersSeeOnlyTheCommit)
{
    tolva::testing::TempDir folder;
    fs::path path = live_file(folder, "CREATE TABLE notes (id TEXT PRIMARY KEY)");
    WriteTimeline timeline;
    size_t seen_by_reader = 99;
    std::string failure;

    auto first = std::make_unique<Database>(path, Access::Write);
    first->exec("INSERT INTO notes (id) VALUES ('a')");
    // Written, then a constraint fails: the writer's own row goes with it.
    std::thread failing([&] {
        try {
            Database db(path, Access::Write);
            db.exec("INSERT INTO notes (id) VALUES ('b')");
            db.exec("INSERT INTO notes (id) VALUES ('a')");
            db.commit();
        } catch (const std::exception& error) {
            failure = error.what();
        }
    });
    until_queued();
    std::thread last([&] {
        Database db(path, Access::Write);
        db.exec("INSERT INTO notes (id) VALUES ('c')");
        {
            // The first writer has asked to commit by now, but is not committed yet.
            Database reader(path, Access::Read);
            seen_by_reader = reader.scalar("SELECT COUNT(*) FROM notes").get<size_t>();
            reader.commit();
        }
        timeline.add("last writer wrote");
        db.commit();
    });
    until_queued();
    first->commit();
    timeline.add("first commit returned");
    failing.join();
    last.join();

    EXPECT_NE(failure.find("UNIQUE"), std::string::npos) << failure;
    EXPECT_EQ(ids(path, "notes"), (std::vector<std::string> { "a", "c" }));
    EXPECT_EQ(seen_by_reader, 0u);
    // The three shared one commit: the first one's answer waited for the last one's work.
    EXPECT_LT(timeline.at("last writer wrote"), timeline.at("first commit returned"));
}

TEST(WriteGroup, ACommitThatFailsIsAFailureForEveryWriterItHeld)
{
    tolva::testing::TempDir folder;
    // A deferred key is checked only at the commit, which then fails for the whole batch.
    fs::path path = live_file(folder,
        "CREATE TABLE parents (id TEXT PRIMARY KEY);"
        "CREATE TABLE children (id TEXT PRIMARY KEY, parent_id TEXT REFERENCES parents(id) DEFERRABLE INITIALLY DEFERRED)");
    std::string second_failure;
    auto first = std::make_unique<Database>(path, Access::Write);
    first->exec("INSERT INTO parents (id) VALUES ('p1')");
    std::thread second([&] {
        try {
            Database db(path, Access::Write);
            db.exec("INSERT INTO children (id, parent_id) VALUES ('c1', 'missing')");
            db.commit();
        } catch (const std::exception& error) {
            second_failure = error.what();
        }
    });
    until_queued();
    std::string first_failure;
    try {
        first->commit();
    } catch (const std::exception& error) {
        first_failure = error.what();
    }
    second.join();

    EXPECT_NE(first_failure.find("FOREIGN KEY"), std::string::npos) << "the first writer was told its write was saved";
    EXPECT_NE(second_failure.find("FOREIGN KEY"), std::string::npos) << second_failure;
    EXPECT_TRUE(ids(path, "parents").empty());
    // The next writer starts a sound transaction of its own.
    {
        Database db(path, Access::Write);
        db.exec("INSERT INTO parents (id) VALUES ('p2')");
        db.commit();
    }
    EXPECT_EQ(ids(path, "parents"), (std::vector<std::string> { "p2" }));
}

// The shared connection leaves moving the log into the file to the writer that committed, after
// its turn: as writers go on, the file takes their pages and the log keeps to about its limit
// (1000 pages) instead of growing with every write.
TEST(WriteGroup, TheLogIsMovedIntoTheFileAsWritersGoOn)
{
    tolva::testing::TempDir folder;
    fs::path path = live_file(folder, "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)");
    const std::string body(16000, 'x'); // four pages and more
    for (int i = 0; i < 500; ++i) {
        Database db(path, Access::Write);
        db.exec("INSERT INTO notes (id, body) VALUES (?, ?)", { i, body });
        db.commit();
    }
    const uintmax_t written = 500 * body.size();
    EXPECT_GT(fs::file_size(path), written / 2); // the rest waits in the log for the next checkpoint
    EXPECT_LT(fs::file_size(fs::path(path.string() + "-wal")), uintmax_t { 6'000'000 });
    Database reader(path, Access::Read);
    EXPECT_EQ(reader.scalar("SELECT COUNT(*) FROM notes WHERE body = ?", { body }), 500);
}
