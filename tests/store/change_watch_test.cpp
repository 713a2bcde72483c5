// A mark taken by a reader of the live file holds in a later writer's turn only while no watched
// row of its key changed: whatever statement changed it (an upsert, a move to another key, a
// conflict that replaced the row, a delete of the whole table, a cascade), a change to a table
// watched whole, a writer's own change, and a change made by another connection.
#include "store/db.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace tolva::store;
namespace fs = std::filesystem;

namespace {

const char* SCHEMA = "CREATE TABLE owners (id TEXT PRIMARY KEY);"
                     "CREATE TABLE entries (id TEXT PRIMARY KEY, owner TEXT REFERENCES owners (id) ON DELETE CASCADE,"
                     " day TEXT, hours INTEGER, UNIQUE (owner, day));"
                     "CREATE TABLE names (id TEXT PRIMARY KEY, name TEXT);"
                     "CREATE TABLE unwatched (id TEXT PRIMARY KEY);"
                     "INSERT INTO owners VALUES ('a'), ('b');"
                     "INSERT INTO entries VALUES ('e1', 'a', '2026-06-01', 4), ('e2', 'b', '2026-06-01', 4);"
                     "INSERT INTO names VALUES ('n1', '본점');";

struct LiveFile {
    tolva::testing::TempDir folder;
    fs::path path = folder.path / "app.db";
    LiveFile()
    {
        use_write_ahead_log(path);
        watch_changes({ { "entries", "owner" }, { "owners", "id" }, { "names", "" } });
        Database db(path, Access::Write);
        db.exec_script(SCHEMA);
        db.commit();
    }
    ChangeMark mark(const std::string& key)
    {
        Database reader(path, Access::Read);
        reader.query("SELECT COUNT(*) FROM entries"); // a snapshot already under way
        return reader.read_anew_marked(key);
    }
    void write(const std::string& sql)
    {
        Database db(path, Access::Write);
        db.exec_script(sql);
        db.commit();
    }
    bool holds(const std::string& key, const ChangeMark& mark)
    {
        Database db(path, Access::Write);
        return db.unchanged_since(key, mark);
    }
};

}

TEST(ChangeWatch, EveryKindOfChangeToAKeysRowsBreaksItsMark)
{
    struct Case {
        const char* what;
        const char* sql;
        bool a_holds;
        bool b_holds;
    };
    const Case cases[] = {
        { "nothing", "", true, true },
        { "a table not watched", "INSERT INTO unwatched VALUES ('x')", true, true },
        { "insert for a", "INSERT INTO entries VALUES ('e3', 'a', '2026-06-02', 5)", false, true },
        { "upsert of a's day", "INSERT INTO entries VALUES ('e9', 'a', '2026-06-01', 6) "
                               "ON CONFLICT (owner, day) DO UPDATE SET hours = excluded.hours", false, true },
        { "update of b's row", "UPDATE entries SET hours = 7 WHERE id = 'e2'", true, false },
        { "a row moved from b to a", "UPDATE entries SET owner = 'a', day = '2026-06-09' WHERE id = 'e2'", false, false },
        { "a conflict that replaces a's row", "INSERT OR REPLACE INTO entries VALUES ('e8', 'a', '2026-06-01', 1)", false, true },
        { "delete of the whole table", "DELETE FROM entries", false, false },
        { "a cascade from the owner", "DELETE FROM owners WHERE id = 'a'", false, true },
        { "a table watched whole", "UPDATE names SET name = '2호점'", false, false },
        { "a change undone", "SAVEPOINT s; DELETE FROM entries WHERE owner = 'b'; ROLLBACK TO s; RELEASE s", true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveFile file;
        ChangeMark a = file.mark("a"), b = file.mark("b");
        if (*c.sql)
            file.write(c.sql);
        EXPECT_EQ(file.holds("a", a), c.a_holds);
        EXPECT_EQ(file.holds("b", b), c.b_holds);
    }
}

TEST(ChangeWatch, AWritersOwnChangeCountsAndAMarkTakenAfterAChangeHolds)
{
    LiveFile file;
    ChangeMark before = file.mark("a");
    {
        Database db(file.path, Access::Write);
        EXPECT_TRUE(db.unchanged_since("a", before));
        db.exec("UPDATE entries SET hours = 9 WHERE owner = 'a'");
        EXPECT_FALSE(db.unchanged_since("a", before));
        EXPECT_TRUE(db.unchanged_since("b", file.mark("b")));
        db.commit();
    }
    EXPECT_FALSE(file.holds("a", before));
    EXPECT_TRUE(file.holds("a", file.mark("a")));
}

TEST(ChangeWatch, AChangeByAnotherConnectionBreaksEveryMark)
{
    LiveFile file;
    ChangeMark a = file.mark("a");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.path.string().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "INSERT INTO unwatched VALUES ('y')", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_FALSE(file.holds("a", a));
    EXPECT_TRUE(file.holds("a", file.mark("a")));
}

TEST(ChangeWatch, MarksOfOtherScopesAndFilesNeverHold)
{
    LiveFile file;
    ChangeMark a = file.mark("a");
    {
        // A writer's scope and a file that is not the live one give no mark.
        Database writer(file.path, Access::Write);
        EXPECT_FALSE(writer.read_anew_marked("a").valid);
    }
    tolva::testing::TempDir elsewhere;
    {
        Database other(elsewhere.path / "other.db", Access::Read);
        EXPECT_FALSE(other.read_anew_marked("a").valid);
    }
    // A file put in place of the live one (a restore) forgets the marks taken before.
    use_write_ahead_log(file.path);
    EXPECT_FALSE(file.holds("a", a));
    EXPECT_TRUE(file.holds("a", file.mark("a")));
}
