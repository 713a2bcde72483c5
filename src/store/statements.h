// Running SQL on one connection: binding a statement's parameters, reading its rows as JSON,
// and each connection's prepared statements kept by their text for the next time. Only the
// store's own connection code includes this; everyone else runs statements through a Database
// (db.h).
#pragma once

#include "store/db.h"

#include <filesystem>
#include <mutex>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace tolva::store::internal {

// A failure that SQLite reported, with its message.
struct SqliteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws the connection's last error.
[[noreturn]] void fail(sqlite3* db);

// Binds the parameters in order: null, booleans as 0 and 1, numbers, text; any other JSON as
// its text.
void bind_all(sqlite3* db, sqlite3_stmt* statement, const Params& params);

// A column of the current row as JSON (integer, real, null or text).
Json column_value(sqlite3_stmt* statement, int column);

// Prepared statements of each connection by their text. Connections live on from request to
// request, and preparing a statement again each time (a list's query with its subqueries
// above all) cost more than running it. A statement is taken out while it runs and put back
// reset; only a connection's own statements are ever handed to it. Every connection is closed
// through close_connection, which finalizes what it kept.
struct StatementCache {
    static constexpr size_t PER_CONNECTION = 96;
    std::mutex mutex;
    std::unordered_map<sqlite3*, std::unordered_map<std::string, sqlite3_stmt*>> kept;

    sqlite3_stmt* take(sqlite3* db, const std::string& sql)
    {
        std::lock_guard guard(mutex);
        auto connection = kept.find(db);
        if (connection == kept.end())
            return nullptr;
        auto found = connection->second.find(sql);
        if (found == connection->second.end())
            return nullptr;
        sqlite3_stmt* statement = found->second;
        connection->second.erase(found);
        return statement;
    }
    void give_back(sqlite3* db, const std::string& sql, sqlite3_stmt* statement)
    {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        {
            std::lock_guard guard(mutex);
            auto& mine = kept[db];
            if (mine.size() < PER_CONNECTION && mine.emplace(sql, statement).second)
                return;
        }
        sqlite3_finalize(statement);
    }
    void forget(sqlite3* db)
    {
        std::unordered_map<std::string, sqlite3_stmt*> mine;
        {
            std::lock_guard guard(mutex);
            auto connection = kept.find(db);
            if (connection == kept.end())
                return;
            mine.swap(connection->second);
            kept.erase(connection);
        }
        for (auto& [sql, statement] : mine)
            sqlite3_finalize(statement);
    }
};

StatementCache& statement_cache();

// Closes a connection (null is left alone), finalizing the statements kept for it.
void close_connection(sqlite3* db);

// Whether no statement of the connection is part-way through.
bool statements_idle(sqlite3* db);

struct Statement {
    sqlite3* db = nullptr;
    const std::string* sql = nullptr;
    sqlite3_stmt* handle = nullptr;
    ~Statement()
    {
        if (handle)
            statement_cache().give_back(db, *sql, handle);
    }
};

// Runs the statement, handing each row to `row` until it returns false.
template<typename OnRow>
void run(sqlite3* db, const std::string& sql, const Params& params, OnRow on_row)
{
    // A writer of the shared transaction has no connection once it committed: the connection
    // is the next writer's by then.
    if (!db)
        throw std::logic_error("the database scope has ended");
    Statement statement { db, &sql, statement_cache().take(db, sql) };
    if (!statement.handle
        && sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement.handle,
               nullptr)
            != SQLITE_OK) {
        sqlite3_finalize(statement.handle);
        statement.handle = nullptr;
        fail(db);
    }
    bind_all(db, statement.handle, params);
    while (true) {
        int rc = sqlite3_step(statement.handle);
        if (rc == SQLITE_ROW) {
            if (!on_row(statement.handle))
                return;
            continue;
        }
        if (rc == SQLITE_DONE)
            return;
        fail(db);
    }
}

// Whether two columns of the result share a name (a join's "*").
bool names_repeat(sqlite3_stmt* statement);
// Whether the statement's current row is `row` as row_object makes it from a result whose
// names do not repeat: the same columns in the same order with equal values.
bool row_is(sqlite3_stmt* statement, const Json& row);

// The current row as an object keyed by column name, in column order.
Json row_object(sqlite3_stmt* statement, bool repeated);

// Sets SQLite up once per process, before the first connection opens.
void configure_sqlite_once();

// Opens a connection to the file with `flags`, with trusted_schema off (distrust_schema); when
// it cannot, closes what SQLite made and throws SqliteError with SQLite's reason.
sqlite3* open_connection(const std::filesystem::path& path, int flags);

}
