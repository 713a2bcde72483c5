// Start-up and the database version: the marker written after every successful start, the
// pre-update backup taken when another release (or one before the marker) last brought the data
// up to date, and that backup put back when the migration fails.
#include "store/db.h"
#include "support/server_fixture.h"
#include "support/spawn.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sys/wait.h>
#include "tolva_source_root.h"

using namespace tolva::testing;
namespace fs = std::filesystem;

namespace {

Json sql(const fs::path& db, const std::string& statement)
{
    tolva::store::Database connection(db, tolva::store::Access::Write);
    Json rows = connection.query(statement);
    connection.commit();
    return rows;
}

std::string schema_of(const fs::path& db)
{
    return sql(db, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name").dump();
}

// The backups of the data folder, without (or only) the day's automatic ones that every start
// that came as far as listening makes.
std::vector<std::string> backups_in(const fs::path& data, bool automatic = false)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(data / "backups", error)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("daily-") == automatic)
            names.push_back(name);
    }
    return names;
}

void write_marker(const fs::path& data, const std::string& version)
{
    std::ofstream(data / "app-version.json") << Json { { "version", version }, { "migratedAt", "2024-01-01T00:00:00.000000+00:00" } }.dump(2);
}

// A data folder that a run of this release made, with a store in it.
void make_data(const fs::path& data)
{
    TolvaServer server(ServerOptions { .data_dir = data });
    std::string owner = server.login_owner();
    ASSERT_EQ(server.post("/api/stores", { { "storeName", "본점" } }, owner).status, 201);
}

struct Finished {
    int status = -1;
    std::string log;
};

// Runs tolva on the data folder until it ends by itself (a start-up failure).
Finished run_to_end(const fs::path& data, const std::vector<std::pair<std::string, std::string>>& env)
{
    TempDir root;
    fs::create_directory_symlink(fs::path(TOLVA_SOURCE_ROOT) / "public", root.path / "public");
    fs::create_directory_symlink(fs::path(TOLVA_SOURCE_ROOT) / "assets", root.path / "assets");
    SpawnOptions spawn { .set_env = { { "TOLVA_ROOT", root.path.string() }, { "TOLVA_DATA_DIR", data.string() } } };
    spawn.set_env.insert(spawn.set_env.end(), env.begin(), env.end());
    pid_t pid = spawn_program({ TOLVA_BINARY, "--no-browser", "--host", "127.0.0.1", "--port", std::to_string(free_port()) },
        spawn);
    int status = 0;
    waitpid(pid, &status, 0);
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(root.path / "log" / "tolva.log") };
}

}

TEST(VersionMarker, EachStartWritesTheMarkerAndTheSameReleaseTakesNoBackup)
{
    TempDir folder;
    fs::path data = folder.path / "data";
    make_data(data);
    Json marker = Json::parse(read_file(data / "app-version.json"));
    EXPECT_EQ(marker["version"], "1.5.24");
    EXPECT_TRUE(std::regex_match(marker["migratedAt"].get<std::string>(),
        std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}\+00:00)")))
        << marker;
    EXPECT_NE(read_file(data / "app-version.json").find("\n  \"migratedAt\""), std::string::npos);
    EXPECT_FALSE(fs::exists(data / "app-version.tmp"));

    {
        TolvaServer again(ServerOptions { .data_dir = data });
        EXPECT_EQ(again.log_text().find("Pre-update database backup created"), std::string::npos);
    }
    EXPECT_TRUE(backups_in(data).empty()); // a fresh folder had no database to back up either
    EXPECT_NE(Json::parse(read_file(data / "app-version.json"))["migratedAt"], marker["migratedAt"]);
}

TEST(VersionMarker, AnotherReleaseOrNoMarkerTakesANamedPreUpdateBackup)
{
    struct Case {
        const char* marker; // nullptr: no marker file; "{}" style text written as it is
        std::string label;
        std::string logged;
    } cases[] = {
        { "1.5.20 beta", "1.5.20-beta", "1.5.20 beta" },
        { nullptr, "legacy", "legacy" },
        { "not json", "legacy", "legacy" },
        { "1.5.24 ", "", "" }, // the running release once trimmed: no backup
    };
    for (const Case& c : cases) {
        TempDir folder;
        fs::path data = folder.path / "data";
        make_data(data);
        fs::remove(data / "app-version.json");
        if (c.marker && std::string(c.marker) == "not json")
            std::ofstream(data / "app-version.json") << "{ version: 1.5.20";
        else if (c.marker)
            write_marker(data, c.marker);

        TolvaServer server(ServerOptions { .data_dir = data });
        auto backups = backups_in(data);
        if (c.label.empty()) {
            EXPECT_TRUE(backups.empty()) << c.logged;
            continue;
        }
        ASSERT_EQ(backups.size(), 1u) << c.label;
        EXPECT_TRUE(std::regex_match(backups[0], std::regex("pre-update-" + std::regex_replace(c.label, std::regex(R"(\.)"), R"(\.)")
                                                         + R"(-to-1\.5\.24-\d{8}-\d{6}\.db)")))
            << backups[0];
        EXPECT_NE(server.log_text().find("INFO Pre-update database backup created (from=" + c.logged + ", to=1.5.24, path="
                      + (data / "backups" / backups[0]).string() + ")"),
            std::string::npos)
            << server.log_text();
        // The backup is a full copy, and the marker now names this release.
        EXPECT_EQ(sql(data / "backups" / backups[0], "SELECT store_name FROM stores")[0]["store_name"], "본점");
        EXPECT_EQ(Json::parse(read_file(data / "app-version.json"))["version"], "1.5.24");
    }
}

TEST(VersionMarker, AFailedMigrationPutsThePreUpdateBackupBackAndStopsStartUp)
{
    TempDir folder;
    fs::path data = folder.path / "data";
    make_data(data);
    // Data of an older release: an index this release makes is missing, and the test setting
    // makes its migration fail once init_db has done its work.
    write_marker(data, "1.5.20");
    std::string index = sql(data / "app.db",
        "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name LIMIT 1")[0]["name"];
    sql(data / "app.db", "DROP INDEX " + index);
    sql(data / "app.db", "CREATE TABLE fails_to_migrate (id INTEGER)");
    std::string before = schema_of(data / "app.db");

    Finished run = run_to_end(data, { { "TOLVA_TEST_FAIL_MIGRATION_WITH_TABLE", "fails_to_migrate" } });
    EXPECT_EQ(run.status, 1);
    auto backups = backups_in(data);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(backups[0].starts_with("pre-update-1.5.20-to-1.5.24-")) << backups[0];
    EXPECT_NE(run.log.find("ERROR Database migration failed; restored pre-update backup " + (data / "backups" / backups[0]).string()),
        std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("Tolva failed to start or stopped unexpectedly"), std::string::npos);
    EXPECT_EQ(run.log.find("Database initialized successfully"), std::string::npos);
    // The database is the backup again: init_db's index is gone, the marker still names 1.5.20.
    EXPECT_EQ(schema_of(data / "app.db"), before);
    EXPECT_EQ(Json::parse(read_file(data / "app-version.json"))["version"], "1.5.20");
}

TEST(VersionMarker, StartsThatKeepFailingKeepOneBackupAndASuccessfulOneForgetsIt)
{
    TempDir folder;
    fs::path data = folder.path / "data";
    make_data(data);
    write_marker(data, "1.5.20");
    sql(data / "app.db", "CREATE TABLE fails_to_migrate (id INTEGER)");

    // A service restarting after each failure.
    const size_t daily = backups_in(data, true).size(); // make_data's run made its own
    for (int attempt = 0; attempt < 3; ++attempt) {
        Finished run = run_to_end(data, { { "TOLVA_TEST_FAIL_MIGRATION_WITH_TABLE", "fails_to_migrate" } });
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(backups_in(data).size(), 1u) << "attempt " << attempt;
        EXPECT_EQ(backups_in(data, true).size(), daily) << "a start that never listened makes no daily backup";
    }
    std::string kept = backups_in(data)[0];
    EXPECT_EQ(sql(data / "backups" / kept, "SELECT store_name FROM stores")[0]["store_name"], "본점");

    // Once a start succeeds the next failure of another update takes a backup of its own.
    {
        TolvaServer server(ServerOptions { .data_dir = data });
    }
    EXPECT_FALSE(fs::exists(data / "unused-update-backup.json"));
    write_marker(data, "1.5.21");
    Finished run = run_to_end(data, { { "TOLVA_TEST_FAIL_MIGRATION_WITH_TABLE", "fails_to_migrate" } });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(backups_in(data).size(), 2u);
}

TEST(Startup, ARestartAfterACrashRemovesTheScratchFilesItLeft)
{
    TempDir folder;
    fs::path data = folder.path / "data";
    {
        TolvaServer server(ServerOptions { .data_dir = data });
        server.login_owner();
        // What a crash in the middle of a restore upload and of two downloads leaves.
        fs::create_directories(data / "tmp" / "tolva-pdf-job");
        std::ofstream(data / "tmp" / "tolva-restore-0123abcd.db") << std::string(100000, 'x');
        std::ofstream(data / "tmp" / ".download-89abcdef-Tolva-backup-20260101-000000.db") << "partial";
        std::ofstream(data / "tmp" / "tolva-pdf-job" / "page.pdf") << "%PDF";
        server.kill_hard();
    }
    TolvaServer again(ServerOptions { .data_dir = data });
    EXPECT_EQ(again.get("/api/auth/status").status, 200);
    EXPECT_TRUE(fs::is_empty(data / "tmp"));
    EXPECT_NE(again.log_text().find("Removed 4 scratch files left in " + (data / "tmp").string()), std::string::npos);
}
