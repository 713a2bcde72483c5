// The database connection scope; see db.h.
#include "store/db.h"

#include "common/settings.h"
#include "store/statements.h"
#include "store/write_group.h"

#include <chrono>
#include <mutex>
#include <sqlite3.h>
#include <stdexcept>
#include <thread>

namespace tolva::store {

namespace fs = std::filesystem;

namespace {

// Connections of finished requests, kept for the next ones. A new connection parses the whole
// schema, opens the write-ahead log and its index, and syncs the data folder at its first
// commit; that cost more than most requests themselves. A kept connection has no transaction
// open and its own settings (foreign keys, lock wait) in place.
struct IdleConnections {
    static constexpr size_t KEEP = 64;
    std::mutex mutex;
    fs::path path;
    std::vector<sqlite3*> idle;

    sqlite3* take(const fs::path& wanted)
    {
        std::lock_guard guard(mutex);
        if (idle.empty() || wanted != path)
            return nullptr;
        sqlite3* db = idle.back();
        idle.pop_back();
        return db;
    }
    // Keeps the connection when there is room; false when the caller must close it.
    bool keep(const fs::path& of, sqlite3* db)
    {
        std::lock_guard guard(mutex);
        if (of != path || idle.size() >= KEEP)
            return false;
        idle.push_back(db);
        return true;
    }
    // Drops the page caches of the kept connections: each holds up to its cache size of the
    // file, which a quiet server need not keep (the system's own file cache still has them).
    void release_memory()
    {
        std::lock_guard guard(mutex);
        for (sqlite3* db : idle)
            sqlite3_db_release_memory(db);
    }
    ~IdleConnections()
    {
        for (sqlite3* db : idle)
            internal::close_connection(db);
    }
    // From now on connections to `of` are kept; every kept one is closed.
    void reset(const fs::path& of)
    {
        std::vector<sqlite3*> closing;
        {
            std::lock_guard guard(mutex);
            closing.swap(idle);
            path = of;
        }
        for (sqlite3* db : closing)
            internal::close_connection(db);
    }
};

IdleConnections& idle_connections()
{
    internal::statement_cache(); // made first, so that it outlives the connections it keeps statements of
    static IdleConnections connections;
    return connections;
}

}

void release_idle_memory() { idle_connections().release_memory(); }

Database::Database(Access access)
    : Database(settings().db_path, access)
{
}

Database::Database(const fs::path& path, Access access)
{
    try {
        // The gate comes before the writer queue: a writer waiting in the queue already counts,
        // so a swap waits for it instead of both waiting for each other.
        m_gated = internal::enter_gate();
        m_path = path;
        if (access == Access::Write && internal::write_group().covers(path)) {
            join_group();
        } else {
            open(path);
            if (access == Access::Write)
                begin_write();
            else
                exec_script("BEGIN");
        }
    } catch (...) {
        // No destructor runs for a scope that failed to open: a writer that timed out on
        // another process's lock must still give up its place, or every later writer of
        // this process would wait for it forever.
        leave_write_queue();
        if (!m_grouped)
            internal::close_connection(m_db);
        m_db = nullptr;
        leave_gate();
        throw;
    }
    m_open_transaction = true;
}

void Database::open(const fs::path& path)
{
    internal::configure_sqlite_once();
    m_path = path;
    if ((m_db = idle_connections().take(path)))
        return;
    fs::path folder = path.parent_path();
    if (!folder.empty() && !fs::exists(folder))
        fs::create_directory(folder); // one level: a missing parent is a failure
    m_db = internal::open_connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    sqlite3_busy_timeout(m_db, 5000);
    exec_script("PRAGMA foreign_keys = ON");
}

void use_write_ahead_log(const fs::path& path)
{
    internal::configure_sqlite_once();
    fs::path folder = path.parent_path();
    if (!folder.empty() && !fs::exists(folder))
        fs::create_directory(folder);
    sqlite3* db = internal::open_connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Changing the mode needs the file to itself, and SQLite answers "locked" at once rather
    // than wait: another connection holding it is waited for like any lock.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
        int rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            break;
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline) {
            std::string message = sqlite3_errmsg(db);
            sqlite3_close(db);
            throw internal::SqliteError(message);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The connection stays open for the life of the process. When the last connection to a
    // database in write-ahead mode closes, SQLite checkpoints it and deletes the log and its
    // index; with a connection per request that would happen after almost every request.
    // It holds the log open only once it has read through it.
    sqlite3_exec(db, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    struct Keeper {
        std::mutex lock;
        sqlite3* db = nullptr;
        ~Keeper() { sqlite3_close(db); }
    };
    static Keeper keeper;
    idle_connections(); // made first, so that they are closed after the keeper
    internal::write_group();
    {
        std::lock_guard guard(keeper.lock);
        sqlite3_close(keeper.db);
        keeper.db = db;
    }
    idle_connections().reset(path);
    internal::write_group().reset(path);
}

Database::~Database()
{
    if (m_grouped) {
        if (m_open_transaction)
            leave_group(false);
        wait_for_group();
        leave_gate();
        return;
    }
    if (m_open_transaction)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    leave_write_queue();
    // Only a connection left with no transaction and no statement running is kept.
    if (!(m_db && sqlite3_get_autocommit(m_db) && internal::statements_idle(m_db) && idle_connections().keep(m_path, m_db)))
        internal::close_connection(m_db);
    leave_gate();
}

void Database::commit()
{
    if (!m_open_transaction)
        return;
    if (m_grouped) {
        m_open_transaction = false;
        leave_group(true);
        // Not held: its savepoint could not be kept (the transaction had ended under it).
        bool held = m_held;
        std::string failure = wait_for_group();
        leave_gate();
        if (!held)
            throw internal::SqliteError("the write could not be kept: the shared transaction had ended");
        if (!failure.empty())
            throw internal::SqliteError(failure);
        return;
    }
    exec_script("COMMIT");
    m_open_transaction = false;
    leave_write_queue();
    leave_gate();
}

void Database::rollback()
{
    if (!m_open_transaction)
        return;
    m_open_transaction = false;
    if (m_grouped) {
        leave_group(false);
        wait_for_group();
        leave_gate();
        return;
    }
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    leave_write_queue();
    leave_gate();
}

void Database::upgrade_to_write()
{
    if (m_write && !(m_grouped && !m_open_transaction))
        return;
    // The scope stays inside the gate between its two transactions: a swap in between would
    // leave it reading a file it never saw.
    if (!m_gated)
        m_gated = internal::enter_gate();
    if (m_grouped) {
        // A writer of the shared transaction that already ended: it joins the next one.
        join_group();
        m_open_transaction = true;
        return;
    }
    if (m_open_transaction)
        exec_script("COMMIT");
    m_open_transaction = false;
    if (internal::write_group().covers(m_path)) {
        // The reader's own connection is given back; the writer works on the shared one.
        if (!idle_connections().keep(m_path, m_db))
            internal::close_connection(m_db);
        m_db = nullptr;
        join_group();
    } else {
        begin_write();
    }
    m_open_transaction = true;
}

ChangeMark Database::read_anew_marked(const std::string& key)
{
    if (m_write || !m_open_transaction || !internal::write_group().covers(m_path))
        return {};
    exec_script("COMMIT");
    m_open_transaction = false;
    ChangeMark mark = internal::mark_changes(key);
    exec_script("BEGIN");
    m_open_transaction = true;
    return mark;
}

bool Database::unchanged_since(const std::string& key, const ChangeMark& mark)
{
    return m_grouped && m_in_savepoint && internal::unchanged_since(m_db, key, mark);
}

Json Database::query(const std::string& sql, const Params& params)
{
    Json rows = Json::array();
    int repeated = -1; // not known before the first row
    internal::run(m_db, sql, params, [&](sqlite3_stmt* statement) {
        if (repeated < 0)
            repeated = internal::names_repeat(statement) ? 1 : 0;
        rows.push_back(internal::row_object(statement, repeated == 1));
        return true;
    });
    return rows;
}

bool Database::reads_as(const std::string& sql, const Params& params, const Json& rows)
{
    if (!rows.is_array())
        return false;
    const auto& expected = rows.get_ref<const Json::array_t&>();
    size_t at = 0;
    bool same = true;
    internal::run(m_db, sql, params, [&](sqlite3_stmt* statement) {
        same = at < expected.size() && (at > 0 || !internal::names_repeat(statement))
            && internal::row_is(statement, expected[at]);
        ++at;
        return same;
    });
    return same && at == expected.size();
}

void Database::each_row(const std::string& sql, const Params& params, const std::function<bool(sqlite3_stmt*)>& row)
{
    internal::run(m_db, sql, params, row);
}

Json Database::query_one(const std::string& sql, const Params& params)
{
    Json row = nullptr;
    internal::run(m_db, sql, params, [&](sqlite3_stmt* statement) {
        row = internal::row_object(statement, internal::names_repeat(statement));
        return false;
    });
    return row;
}

Json Database::scalar(const std::string& sql, const Params& params)
{
    Json value = nullptr;
    internal::run(m_db, sql, params, [&](sqlite3_stmt* statement) {
        value = internal::column_value(statement, 0);
        return false;
    });
    return value;
}

int64_t Database::exec(const std::string& sql, const Params& params)
{
    internal::run(m_db, sql, params, [](sqlite3_stmt*) { return true; });
    return sqlite3_changes(m_db);
}

void Database::exec_script(const std::string& sql)
{
    if (!m_db)
        throw std::logic_error("the database scope has ended");
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(m_db);
        sqlite3_free(error);
        throw internal::SqliteError(message);
    }
}

bool ensure_column(Database& db, const std::string& table, const std::string& column, const std::string& definition)
{
    Json columns = db.query("PRAGMA table_info(" + table + ")");
    for (auto& info : columns) {
        if (info["name"] == column)
            return false;
    }
    db.exec_script("ALTER TABLE " + table + " ADD COLUMN " + column + " " + definition);
    return true;
}

}
