// The backups Tolva makes by itself, driven through the real server under a set clock: the
// day's backup at the first start of the day and its rotation over earlier ones, the set hour,
// the copy into a second folder and the start screen's warning when it fails, and a full disk
// that leaves every earlier backup in place and nothing half-written.
#include "support/shop_records.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sqlite3.h>
#include <thread>

using namespace tolva::testing;
namespace fs = std::filesystem;

namespace {

// Polls the condition up to 600 times with 25 ms pauses, so it waits about 15 seconds plus the
// time the condition itself takes. It returns false on timeout instead of failing the test, so the
// caller must wrap it in ASSERT_TRUE or EXPECT_TRUE. The condition runs many times and has to read
// fresh state on each call.
bool eventually(const std::function<bool()>& condition)
{
    for (int i = 0; i < 600; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // One last look after the final pause, so a change during that pause still counts.
    return condition();
}

// Names of all entries, half-written files included, which lets a comparison of whole sets also
// catch leftovers. A folder that cannot be opened gives an empty set instead of an exception, so
// an empty result does not prove that the folder exists.
std::set<std::string> files_in(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

// The result stays sorted. With names stamped as fixed-width date and time, begin() is therefore
// the earliest backup of the day asked for.
std::set<std::string> starting_with(const std::set<std::string>& names, const std::string& prefix)
{
    std::set<std::string> found;
    for (const auto& name : names) {
        if (name.starts_with(prefix))
            found.insert(name);
    }
    return found;
}

// The server in Korea's zone at `moment` (its clock runs on from there), on `data`.
ServerOptions at(const std::string& moment, const fs::path& data, std::map<std::string, std::string> env = {})
{
    // Overrides a TZ the caller passed. Seoul is at +09:00 all year, so the moments written with
    // that offset are also the local times that appear in backup names.
    env["TZ"] = "Asia/Seoul";
    return clock_at(moment, data, env);
}

// Gives "ok" for a sound database, the first problem SQLite reports for a damaged one, and an
// empty string when the file cannot be opened or the check cannot run. Opening read-only keeps a
// missing file from being created by the check itself.
std::string integrity_of(const fs::path& path)
{
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        // The text belongs to the statement and is gone after finalize, so it is copied into the
        // string first.
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    // SQLite may hand out a handle even when opening fails, so the close is outside the success
    // branch; closing a null handle does nothing.
    sqlite3_close(db);
    return result;
}

// Keeps only the kinds that begin with "backup", in the order the server lists them, so unrelated
// items on the start screen cannot upset a comparison.
std::vector<std::string> todo_kinds(TolvaServer& server, const std::string& owner)
{
    Answer todo = server.get("/api/owner-todo", owner);
    EXPECT_EQ(todo.status, 200) << todo.body;
    std::vector<std::string> kinds;
    for (const auto& item : todo.json["items"]) {
        std::string kind = item["kind"];
        if (kind.starts_with("backup"))
            kinds.push_back(kind);
    }
    return kinds;
}

// February has 28 days, which holds for the one February used here, that of 2026.
const int MONTH_DAYS[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };

}

// Three server runs share one data folder, and each is destroyed at the end of its block before
// the next one starts. The expected set lives outside the blocks because the second run must leave
// it unchanged and the third changes it by one name in and one out.
TEST(AutomaticBackup, TheFirstStartOfADayMakesOneAndTheRotationKeepsFourteenDaysAndTwelveMonths)
{
    TempDir data;
    fs::path backups = data.path / "backups";
    fs::create_directories(backups);
    // A backup at 09:30 of every day from 2025-10-01 to 2026-12-20, as earlier runs would have
    // left them, a safety backup, and a copy a crash cut short.
    std::set<std::string> seeded;
    for (int year = 2025; year <= 2026; ++year) {
        for (int month = year == 2025 ? 10 : 1; month <= 12; ++month) {
            for (int day = 1; day <= MONTH_DAYS[month - 1]; ++day) {
                // Ends the seeding at 20 December 2026, the day before the server's clock starts;
                // December is the last month, so nothing follows.
                if (year == 2026 && month == 12 && day > 20)
                    break;
                char name[40];
                std::snprintf(name, sizeof name, "daily-%04d%02d%02d-093000.db", year, month, day);
                // The content is no database. Rotation is judged by names alone, and only the
                // backup the server makes is checked for integrity.
                std::ofstream(backups / name) << "x";
                seeded.insert(name);
            }
        }
    }
    // Older than every daily backup, yet it must survive: the rotation may touch only the daily
    // ones.
    std::ofstream(backups / "pre-restore-20250101-000000.db") << "x";
    // Missing from the expected set below, so the first run has to clear it away.
    std::ofstream(backups / "daily-20261220-093000.db.partial") << "half";

    std::set<std::string> expected;
    {
        TolvaServer server(at("2026-12-21T10:00:00+09:00", data.path));
        std::string owner = server.login_owner();
        ASSERT_TRUE(eventually([&] { return !starting_with(files_in(backups), "daily-20261221-").empty(); }));
        std::string today = *starting_with(files_in(backups), "daily-20261221-").begin();
        // Only the minute is fixed, since the clock runs on while the server starts.
        EXPECT_TRUE(today.starts_with("daily-20261221-1000")) << today;
        EXPECT_EQ(integrity_of(backups / today), "ok");
        // The last 14 days (today's among them) and the newest of each of the last 12 months.
        expected = { today, "pre-restore-20250101-000000.db" };
        // The 8th to the 20th are 13 days, and today's backup makes 14. Single digits get a
        // leading zero, as in "20261208".
        for (int day = 8; day <= 20; ++day)
            expected.insert("daily-202612" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "-093000.db");
        // Today's backup stands for December, so eleven earlier months remain, each with its last
        // day as the newest. October to December 2025 fall outside the twelve months and lose all
        // their files, leaving 26 names in total.
        for (const char* month_end : { "20261130", "20261031", "20260930", "20260831", "20260731", "20260630", "20260531",
                 "20260430", "20260331", "20260228", "20260131" })
            expected.insert(std::string("daily-") + month_end + "-093000.db");
        // Polled because today's file can be visible before the rotation has finished deleting.
        ASSERT_TRUE(eventually([&] { return files_in(backups) == expected; })) << files_in(backups).size();
        EXPECT_NE(server.log_text().find("Automatic backup created and checked"), std::string::npos);
        EXPECT_NE(server.log_text().find("Automatic backup rotated out"), std::string::npos);

        Answer status = server.get("/api/backup-settings", owner);
        ASSERT_EQ(status.status, 200) << status.body;
        EXPECT_EQ(status.json["schedule"], "start");
        EXPECT_EQ(status.json["lastGood"]["name"], today);
        EXPECT_EQ(status.json["lastGood"]["check"], "ok");
        // The first 13 characters of the timestamp reach as far as the hour, leaving out the
        // minutes and seconds that vary.
        EXPECT_EQ(status.json["lastGood"]["madeAt"].get<std::string>().substr(0, 13), "2026-12-21T10");
        EXPECT_EQ(status.json["lastAttempt"]["ok"], true);
        EXPECT_EQ(status.json["stale"], false);
        EXPECT_EQ(status.json["keptDaily"], 14);
        EXPECT_EQ(status.json["keptMonthly"], 12);
        EXPECT_TRUE(todo_kinds(server, owner).empty());
        // The backups list shows no half-written copy.
        Answer listing = server.get("/api/database/backups", owner);
        for (const auto& listed : listing.json["backups"])
            EXPECT_FALSE(listed["name"].get<std::string>().ends_with(".partial")) << listed.dump();
    }
    {
        // A second start the same day makes none.
        TolvaServer server(at("2026-12-21T15:00:00+09:00", data.path));
        server.login_owner();
        // Stopping first means the comparison sees everything this run did, with no need to wait
        // for a file that must not appear.
        server.stop();
        EXPECT_EQ(files_in(backups), expected);
    }
    {
        // The next day: a new one, and the oldest of the fourteen days goes.
        TolvaServer server(at("2026-12-22T08:00:00+09:00", data.path));
        ASSERT_TRUE(eventually([&] { return !starting_with(files_in(backups), "daily-20261222-").empty(); }));
        expected.insert(*starting_with(files_in(backups), "daily-20261222-").begin());
        // The fourteen days are now the 9th to the 22nd. The 8th is not saved by the monthly rule
        // either, as the newest backup of December is that of the 22nd.
        expected.erase("daily-20261208-093000.db");
        EXPECT_TRUE(eventually([&] { return files_in(backups) == expected; }));
    }
}

TEST(AutomaticBackup, AtASetHourTheDaysBackupWaitsForThatHour)
{
    TempDir data;
    fs::path backups = data.path / "backups";
    {
        TolvaServer server(at("2026-12-20T12:00:00+09:00", data.path));
        std::string owner = server.login_owner();
        // The default schedule makes this backup at the start. It has to exist before the restart,
        // where it is expected as the last good one.
        ASSERT_TRUE(eventually([&] { return starting_with(files_in(backups), "daily-20261220-").size() == 1; }));
        struct Refusal {
            Json body;
            const char* field;
        } refusals[] = {
            { { { "schedule", "noon" } }, "schedule" },
            { { { "schedule", "hour" }, { "hour", 24 } }, "hour" },
            { { { "schedule", "hour" }, { "hour", "9" } }, "hour" },
            { { { "schedule", "hour" } }, "hour" },
            { { { "secondFolder", 5 } }, "secondFolder" },
        };
        // Each body breaks one rule: an unknown schedule, an hour past 23, an hour given as text,
        // a missing hour, and a folder that is not text. The message must carry the field's name
        // in parentheses.
        for (const auto& refusal : refusals) {
            Answer refused = server.post("/api/backup-settings", refusal.body, owner);
            EXPECT_EQ(refused.status, 400) << refusal.body.dump();
            EXPECT_NE(refused.error().find(std::string("(") + refusal.field + ")"), std::string::npos) << refused.error();
        }
        Answer saved = server.post("/api/backup-settings", { { "schedule", "hour" }, { "hour", 9 } }, owner);
        ASSERT_EQ(saved.status, 200) << saved.body;
        EXPECT_EQ(saved.json["schedule"], "hour");
        EXPECT_EQ(saved.json["hour"], 9);
    }
    // The next morning before nine: nothing; at nine the day's backup.
    TolvaServer server(at("2026-12-21T08:59:57+09:00", data.path));
    // The clock started three seconds before nine, so the login and the two checks after it must
    // finish within that time. The hour set by the previous server must have been kept in the data
    // folder for this run to wait at all.
    std::string owner = server.login_owner();
    EXPECT_EQ(server.get("/api/backup-settings", owner).json["lastGood"]["name"].get<std::string>().substr(0, 14),
        "daily-20261220");
    EXPECT_TRUE(starting_with(files_in(backups), "daily-20261221-").empty());
    ASSERT_TRUE(eventually([&] { return !starting_with(files_in(backups), "daily-20261221-").empty(); }));
    EXPECT_TRUE(starting_with(files_in(backups), "daily-20261221-").begin()->starts_with("daily-20261221-0900"));
}

TEST(AutomaticBackup, EachBackupIsCopiedToTheSecondFolderAndAFailedCopyIsOnTheStartScreen)
{
    TempDir data;
    TempDir elsewhere;
    fs::path usb = elsewhere.path / "usb" / "Tolva";
    TolvaServer server(at("2026-12-21T10:00:00+09:00", data.path));
    std::string owner = server.login_owner();
    // Without a login the settings are not readable.
    EXPECT_EQ(server.get("/api/backup-settings").status, 401);

    // Refused: a relative path, a path a file stands in.
    std::ofstream(elsewhere.path / "a-file") << "x";
    // The second path lies beneath a regular file, so no folder can exist there.
    for (const std::string& folder : { std::string("relative/folder"), (elsewhere.path / "a-file" / "Tolva").string() }) {
        Answer refused = server.post("/api/backup-settings", { { "secondFolder", folder } }, owner);
        EXPECT_EQ(refused.status, 400) << folder;
        EXPECT_NE(refused.error().find("(secondFolder)"), std::string::npos) << refused.error();
    }
    Answer saved = server.post("/api/backup-settings", { { "secondFolder", usb.string() } }, owner);
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved.json["secondFolder"], usb.string());
    EXPECT_TRUE(files_in(usb).empty()) << "the test file of the save is gone";

    // The answer already holds the outcome of both the backup and its copy, so no polling is
    // needed.
    Answer made = server.post("/api/backup-now", Json::object(), owner);
    ASSERT_EQ(made.status, 200) << made.body;
    std::string name = made.json["lastGood"]["name"];
    EXPECT_EQ(made.json["lastCopy"]["ok"], true);
    EXPECT_EQ(made.json["lastCopy"]["name"], name);
    EXPECT_EQ(files_in(usb), std::set<std::string> { name });
    EXPECT_EQ(integrity_of(usb / name), "ok");
    EXPECT_EQ(made.json["secondFolderFailed"], false);
    EXPECT_TRUE(todo_kinds(server, owner).empty());

    // The drive unplugged: the backup is made here, the copy fails, the start screen says so.
    fs::remove_all(elsewhere.path / "usb");
    // A failed copy does not fail the request: the status stays 200, and the new name in lastGood
    // shows that the local backup was made.
    Answer unplugged = server.post("/api/backup-now", Json::object(), owner);
    ASSERT_EQ(unplugged.status, 200) << unplugged.body;
    EXPECT_NE(unplugged.json["lastGood"]["name"], name);
    EXPECT_EQ(unplugged.json["lastCopy"]["ok"], false);
    EXPECT_EQ(unplugged.json["secondFolderFailed"], true);
    EXPECT_NE(unplugged.json["lastCopy"]["message"].get<std::string>().find(usb.string()), std::string::npos);
    EXPECT_FALSE(fs::exists(usb)) << "a missing folder is not made anew on this disk";
    EXPECT_EQ(todo_kinds(server, owner), std::vector<std::string> { "backup_copy" });
    EXPECT_NE(server.log_text().find("second folder cannot be written"), std::string::npos);

    // Plugged in again: the next copy goes there and the warning is gone.
    fs::create_directories(usb);
    Answer again = server.post("/api/backup-now", Json::object(), owner);
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json["lastCopy"]["ok"], true);
    // Only the newest backup is there; the one made while the folder was missing is not copied
    // afterwards.
    EXPECT_EQ(files_in(usb), std::set<std::string> { again.json["lastGood"]["name"].get<std::string>() });
    EXPECT_TRUE(todo_kinds(server, owner).empty());

    // No second folder: nothing copied, nothing warned.
    ASSERT_EQ(server.post("/api/backup-settings", { { "secondFolder", "" } }, owner).status, 200);
    // With the folder gone, an attempted copy would fail and raise the warning, so the empty list
    // below shows that none was tried.
    fs::remove_all(usb);
    ASSERT_EQ(server.post("/api/backup-now", Json::object(), owner).status, 200);
    EXPECT_TRUE(todo_kinds(server, owner).empty());
}

TEST(AutomaticBackup, AFullDiskIsAClearMessageAndLeavesEveryEarlierBackupAndNoHalfFile)
{
    TempDir data;
    fs::path backups = data.path / "backups";
    fs::create_directories(backups);
    std::set<std::string> earlier;
    // Twenty daily backups are more than the fourteen the rotation keeps. If it ran after a failed
    // backup, some of these would disappear.
    for (int day = 1; day <= 20; ++day) {
        std::string name = "daily-202611" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "-093000.db";
        std::ofstream(backups / name) << "x";
        earlier.insert(name);
    }
    // A reserve no disk has: the free space never suffices.
    TolvaServer server(at("2026-12-21T10:00:00+09:00", data.path,
        { { "TOLVA_BACKUP_DISK_RESERVE_BYTES", "4611686018427387904" } }));
    std::string owner = server.login_owner();
    // No file will appear to wait for, so the wait is on lastAttempt, which becomes an object once
    // an attempt has been recorded.
    ASSERT_TRUE(eventually([&] { return server.get("/api/backup-settings", owner).json["lastAttempt"].is_object(); }));
    Answer status = server.get("/api/backup-settings", owner);
    // The same sentence must appear in the settings status, the start screen item and the refusal
    // of a backup by hand.
    const std::string full = "디스크 공간이 부족해 백업을 만들지 못했습니다. 디스크의 빈 공간을 확보한 뒤 다시 시도하세요.";
    EXPECT_EQ(status.json["lastAttempt"]["ok"], false);
    EXPECT_EQ(status.json["lastAttempt"]["message"], full);
    EXPECT_EQ(status.json["stale"], true) << "the newest good backup is from November";
    // Equality also rules out a partial file, since every name in the folder is compared.
    EXPECT_EQ(files_in(backups), earlier);
    EXPECT_NE(server.log_text().find("Automatic backup not made, the disk is full"), std::string::npos);

    Answer todo = server.get("/api/owner-todo", owner);
    ASSERT_EQ(todo_kinds(server, owner), std::vector<std::string> { "backup" });
    for (const auto& item : todo.json["items"]) {
        if (item["kind"] == "backup") {
            EXPECT_EQ(item["detail"], full);
        }
    }
    // Unlike a failed copy to the second folder, a backup that cannot be made at all is an error
    // to the caller.
    Answer now = server.post("/api/backup-now", Json::object(), owner);
    EXPECT_EQ(now.status, 400);
    EXPECT_EQ(now.error(), full);
    EXPECT_EQ(files_in(backups), earlier);
}

TEST(AutomaticBackup, ThePublicDemoHasNoneAndRefusesTheirSettings)
{
    TempDir folder;
    {
        // Starting a server on an empty folder creates app.db. The block ends it before the file
        // is copied as the demo's baseline.
        TolvaServer maker(ServerOptions { .data_dir = folder.path / "baseline" });
    }
    fs::copy_file(folder.path / "baseline" / "app.db", folder.path / "demo-baseline.db");
    TolvaServer server(ServerOptions { .env = { { "TOLVA_DEMO_MODE", "1" },
                                           { "TOLVA_DEMO_BASELINE_DB", (folder.path / "demo-baseline.db").string() } },
        .data_dir = folder.path / "data" });
    Answer login = server.post("/api/auth/demo", Json::object());
    // A missing token becomes an empty string, so the assertion below fails with the answer's body
    // in its message.
    std::string visitor = login.json.value("token", "");
    ASSERT_FALSE(visitor.empty()) << login.body;
    // The visitor is logged in, so these are refusals of permission, 403, and not the 401 given
    // without a login.
    EXPECT_EQ(server.get("/api/backup-settings", visitor).status, 403);
    EXPECT_EQ(server.post("/api/backup-settings", { { "secondFolder", "/tmp" } }, visitor).status, 403);
    EXPECT_EQ(server.post("/api/backup-now", Json::object(), visitor).status, 403);
    EXPECT_TRUE(starting_with(files_in(server.data_dir() / "backups"), "daily-").empty());
}
