// The connection scope under a lock that another process holds: the wait ends in a lock error,
// and the writers of this process carry on once the lock is free.
#include "store/db.h"
#include "support/server_fixture.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

using namespace tolva::store;

TEST(DatabaseScope, WriterThatTimesOutOnAForeignLockDoesNotBlockLaterWriters)
{
    tolva::testing::TempDir folder;
    auto path = folder.path / "app.db";
    {
        Database db(path, Access::Write);
        db.exec_script("CREATE TABLE notes (id TEXT PRIMARY KEY)");
        db.commit();
    }
    // Another process's connection: it does not take part in this process's writer queue.
    sqlite3* foreign = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &foreign), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(foreign, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        Database refused(path, Access::Write);
        ADD_FAILURE() << "the write lock was granted while another connection held it";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("locked"), std::string::npos) << error.what();
    }
    sqlite3_exec(foreign, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(foreign);

    // A writer that hangs would never come back; keep the test's own end in its hands.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([path, done] {
        {
            Database db(path, Access::Write);
            db.exec("INSERT INTO notes (id) VALUES (?)", { "note_1" });
            db.commit();
        }
        // Only once the scope has ended: the test, and with it the process, may end right after.
        done->set_value();
    }).detach();
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "a later writer is still waiting for the one that failed";
    Database check(path, Access::Read);
    EXPECT_EQ(check.scalar("SELECT COUNT(*) FROM notes"), 1);
}

// In write-ahead mode the newest commits may live only in the log beside the file. A backup
// through SQLite's backup interface holds them; a copy of the file alone would not.
TEST(DatabaseScope, BackupOfAWriteAheadDatabaseHoldsWhatOnlyTheLogHas)
{
    tolva::testing::TempDir folder;
    auto path = folder.path / "app.db";
    use_write_ahead_log(path);
    {
        Database db(path, Access::Write);
        db.exec_script("CREATE TABLE notes (id TEXT PRIMARY KEY)");
        for (int i = 0; i < 50; ++i)
            db.exec("INSERT INTO notes (id) VALUES (?)", { "note" + std::to_string(i) });
        db.commit();
    }
    ASSERT_GT(std::filesystem::file_size(folder.path / "app.db-wal"), 0u) << "the commits were checkpointed already";
    {
        Database reader(path, Access::Read);
        EXPECT_EQ(reader.scalar("PRAGMA journal_mode").get<std::string>(), "wal");
    }

    auto backup_path = folder.path / "backup.db";
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &source), SQLITE_OK);
    ASSERT_EQ(sqlite3_open(backup_path.c_str(), &target), SQLITE_OK);
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
    sqlite3_backup_finish(backup);
    sqlite3_close(target);
    sqlite3_close(source);

    Database copy(backup_path, Access::Read);
    EXPECT_EQ(copy.scalar("PRAGMA integrity_check").get<std::string>(), "ok");
    EXPECT_EQ(copy.scalar("SELECT COUNT(*) FROM notes").get<int64_t>(), 50);
}

// A writer checks in its turn that rows it read before still read the same: reads_as must say
// "the same" exactly when query() would give rows equal to the ones it is handed.
TEST(DatabaseScope, ReadsAsAgreesWithTheRowsAQueryGives)
{
    tolva::testing::TempDir folder;
    Database db(folder.path / "app.db", Access::Write);
    db.exec_script("CREATE TABLE shifts (id TEXT, day TEXT, minutes INTEGER, rate REAL, note TEXT);"
                   "INSERT INTO shifts VALUES ('a', '2026-06-01', 240, 1.5, NULL), ('b', '2026-06-02', 300, 2.0, '');");
    const std::string sql = "SELECT * FROM shifts WHERE day >= ? ORDER BY day";
    const Params from = { "2026-06-01" };
    const Json rows_read = db.query(sql, from);
    ASSERT_EQ(rows_read.size(), 2u);
    auto changed = [&](auto change) {
        Json rows = rows_read;
        change(rows);
        return rows;
    };
    struct Case {
        const char* what;
        Json rows;
    };
    const std::vector<Case> cases = {
        { "the rows as read", rows_read },
        { "a text changed", changed([](Json& r) { r[1]["day"] = "2026-06-03"; }) },
        { "an integer changed", changed([](Json& r) { r[0]["minutes"] = 241; }) },
        { "an integer held as an equal float", changed([](Json& r) { r[0]["minutes"] = 240.0; }) },
        { "an integer held as its text", changed([](Json& r) { r[0]["minutes"] = "240"; }) },
        { "a float changed", changed([](Json& r) { r[1]["rate"] = 2.5; }) },
        { "a null held as empty text", changed([](Json& r) { r[0]["note"] = ""; }) },
        { "an empty text held as null", changed([](Json& r) { r[1]["note"] = nullptr; }) },
        { "a row missing", changed([](Json& r) { r.erase(r.begin() + 1); }) },
        { "a row more", changed([](Json& r) { r.push_back(r[0]); }) },
        { "rows in another order", changed([](Json& r) { std::swap(r[0], r[1]); }) },
        { "a column missing", changed([](Json& r) { r[0].erase("note"); }) },
        { "a column more", changed([](Json& r) { r[0]["extra"] = 1; }) },
        { "columns in another order",
            changed([](Json& r) {
                Json moved = Json::object();
                for (const char* name : { "day", "id", "minutes", "rate", "note" })
                    moved[name] = r[0][name];
                r[0] = moved;
            }) },
        { "no rows", Json::array() },
        { "not rows at all", Json::object() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(db.reads_as(sql, from, c.rows), db.query(sql, from) == c.rows) << c.what;
    EXPECT_TRUE(db.reads_as(sql, { "2027-01-01" }, Json::array())) << "an empty result is no rows";
    // A join's "*" can repeat a name, where query() keeps the later value under the first place.
    const std::string joined = "SELECT a.*, b.* FROM shifts a JOIN shifts b ON b.id = a.id ORDER BY a.day";
    EXPECT_FALSE(db.reads_as(joined, {}, db.query(joined))) << "a result whose names repeat is never the same";
}
