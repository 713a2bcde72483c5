// Whole database files; see database_files.h.
#include "store/database_files.h"

#include "store/statements.h"

#include <chrono>
#include <sqlite3.h>
#include <system_error>
#include <thread>

namespace tolva::store {

namespace fs = std::filesystem;

namespace {

std::string journal_mode_of(sqlite3* db)
{
    std::string mode;
    sqlite3_exec(
        db, "PRAGMA journal_mode",
        [](void* out, int, char** values, char**) {
            if (values[0])
                *static_cast<std::string*>(out) = values[0];
            return 0;
        },
        &mode, nullptr);
    return mode;
}

}

void distrust_schema(sqlite3* db)
{
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
}

namespace {

// A connection of its own to a file, closed with the object.
struct OwnConnection {
    sqlite3* db = nullptr;
    OwnConnection(const fs::path& path, int flags)
    {
        db = internal::open_connection(path, flags | SQLITE_OPEN_NOMUTEX);
        sqlite3_busy_timeout(db, 5000);
    }
    ~OwnConnection() { sqlite3_close(db); }
    void exec(const std::string& sql)
    {
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            internal::fail(db);
    }
};

int int_pragma(sqlite3* db, const char* sql)
{
    int value = 0;
    sqlite3_exec(
        db, sql,
        [](void* out, int, char** values, char**) {
            if (values[0])
                *static_cast<int*>(out) = std::atoi(values[0]);
            return 0;
        },
        &value, nullptr);
    return value;
}

}

int page_size_of(const fs::path& path)
{
    OwnConnection connection(path, SQLITE_OPEN_READONLY);
    return int_pragma(connection.db, "PRAGMA page_size");
}

void set_page_size(const fs::path& path, int page_size)
{
    OwnConnection connection(path, SQLITE_OPEN_READWRITE);
    if (int_pragma(connection.db, "PRAGMA page_size") == page_size)
        return;
    // Only a file in rollback-journal mode takes a new page size, at its next VACUUM.
    connection.exec("PRAGMA journal_mode = DELETE");
    connection.exec("PRAGMA page_size = " + std::to_string(page_size));
    connection.exec("VACUUM");
}

void remove_database_file(const fs::path& path)
{
    std::error_code ignored;
    for (const char* suffix : { "", "-wal", "-shm", "-journal" })
        fs::remove(fs::path(path.string() + suffix), ignored);
}

void copy_database(sqlite3* source, const fs::path& destination)
{
    sqlite3* target = internal::open_connection(destination, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    sqlite3_busy_timeout(target, 5000);
    // The copy takes the source's first page, and with it the source's journal mode; the
    // destination keeps its own (a backup file stays one file, the live file keeps its log).
    bool was_wal = journal_mode_of(target) == "wal";
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup) {
        std::string message = sqlite3_errmsg(target);
        sqlite3_close(target);
        throw internal::SqliteError(message);
    }
    // The source side does not wait by itself: a writer of another process holding it makes the
    // step answer busy, which is retried for as long as the lock timeout.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int rc;
    while (true) {
        rc = sqlite3_backup_step(backup, -1);
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        break;
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        std::string message = rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? "database is locked" : sqlite3_errstr(rc);
        sqlite3_close(target);
        throw internal::SqliteError(message);
    }
    if ((journal_mode_of(target) == "wal") != was_wal)
        sqlite3_exec(target, was_wal ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    sqlite3_close(target);
}

void copy_database(const fs::path& source, const fs::path& destination)
{
    sqlite3* from = internal::open_connection(source, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    sqlite3_busy_timeout(from, 5000);
    try {
        copy_database(from, destination);
    } catch (...) {
        sqlite3_close(from);
        throw;
    }
    sqlite3_close(from);
}

}
