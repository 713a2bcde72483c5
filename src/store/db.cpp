// The database connection scope; see db.h.
#include "store/db.h"

#include "common/settings.h"
#include "common/system.h"

#include <condition_variable>
#include <mutex>
#include <sqlite3.h>
#include <stdexcept>

namespace tolva::store {

namespace fs = std::filesystem;

namespace {

struct SqliteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(sqlite3* db)
{
    throw SqliteError(sqlite3_errmsg(db));
}

void bind_all(sqlite3* db, sqlite3_stmt* statement, const Params& params)
{
    int index = 1;
    for (const Json& value : params) {
        int rc;
        switch (value.type()) {
        case Json::value_t::null:
            rc = sqlite3_bind_null(statement, index);
            break;
        case Json::value_t::boolean:
            rc = sqlite3_bind_int64(statement, index, value.get<bool>() ? 1 : 0);
            break;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            rc = sqlite3_bind_int64(statement, index, value.get<int64_t>());
            break;
        case Json::value_t::number_float:
            rc = sqlite3_bind_double(statement, index, value.get<double>());
            break;
        case Json::value_t::string: {
            const std::string& text = value.get_ref<const std::string&>();
            rc = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
            rc = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        }
        if (rc != SQLITE_OK)
            fail(db);
        ++index;
    }
}

Json column_value(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return static_cast<int64_t>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_NULL:
        return nullptr;
    default: {
        const unsigned char* text = sqlite3_column_text(statement, column);
        int length = sqlite3_column_bytes(statement, column);
        return std::string(reinterpret_cast<const char*>(text), length);
    }
    }
}

struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

// Runs the statement, handing each row to `row` until it returns false.
template<typename OnRow>
void run(sqlite3* db, const std::string& sql, const Params& params, OnRow on_row)
{
    Statement statement;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement.handle, nullptr) != SQLITE_OK)
        fail(db);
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

// Writers of this process queue here in arrival order before they ask SQLite for the write
// lock. SQLite's own busy wait polls with sleeps and is not fair: under a burst of writers one
// of them can lose every race for longer than the lock timeout. Other processes on the same
// file still meet the 5-second busy wait.
struct WriteQueue {
    std::mutex mutex;
    std::condition_variable turn;
    uint64_t next_ticket = 0;
    uint64_t now_serving = 0;

    void enter()
    {
        std::unique_lock lock(mutex);
        uint64_t ticket = next_ticket++;
        turn.wait(lock, [&] { return now_serving == ticket; });
    }
    void leave()
    {
        std::lock_guard lock(mutex);
        ++now_serving;
        turn.notify_all();
    }
};

WriteQueue& write_queue()
{
    static WriteQueue queue;
    return queue;
}

Json row_object(sqlite3_stmt* statement)
{
    Json row = Json::object();
    int columns = sqlite3_column_count(statement);
    for (int c = 0; c < columns; ++c)
        row[sqlite3_column_name(statement, c)] = column_value(statement, c);
    return row;
}

}

Database::Database(Access access)
    : Database(settings().db_path, access)
{
}

Database::Database(const fs::path& path, Access access)
{
    try {
        open(path);
        if (access == Access::Write)
            begin_write();
        else
            exec_script("BEGIN");
    } catch (...) {
        // No destructor runs for a scope that failed to open: a writer that timed out on
        // another process's lock must still give up its place, or every later writer of
        // this process would wait for it forever.
        leave_write_queue();
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
    m_open_transaction = true;
}

void Database::begin_write()
{
    write_queue().enter();
    m_queued = true;
    m_write = true;
    exec_script("BEGIN IMMEDIATE");
}

void Database::leave_write_queue()
{
    if (m_queued) {
        m_queued = false;
        write_queue().leave();
    }
}

namespace {

// Each request opens its own connection and parses the schema again. SQLite's memory
// statistics put one process-wide mutex around every allocation of that work, which made
// concurrent requests queue on it; nothing here reads those statistics.
void configure_sqlite_once()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_initialize();
    });
}

}

void Database::open(const fs::path& path)
{
    configure_sqlite_once();
    fs::path folder = path.parent_path();
    if (!folder.empty() && !fs::exists(folder))
        fs::create_directory(folder); // one level: a missing parent is a failure
    if (sqlite3_open_v2(os::utf8_path(path).c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        std::string message = m_db ? sqlite3_errmsg(m_db) : "cannot open database";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SqliteError(message);
    }
    sqlite3_busy_timeout(m_db, 5000);
    exec_script("PRAGMA foreign_keys = ON");
}

Database::~Database()
{
    if (m_open_transaction)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    leave_write_queue();
    sqlite3_close_v2(m_db);
}

void Database::commit()
{
    if (!m_open_transaction)
        return;
    exec_script("COMMIT");
    m_open_transaction = false;
    leave_write_queue();
}

void Database::rollback()
{
    if (!m_open_transaction)
        return;
    m_open_transaction = false;
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    leave_write_queue();
}

void Database::upgrade_to_write()
{
    if (m_write)
        return;
    if (m_open_transaction)
        exec_script("COMMIT");
    m_open_transaction = false;
    begin_write();
    m_open_transaction = true;
}

Json Database::query(const std::string& sql, const Params& params)
{
    Json rows = Json::array();
    run(m_db, sql, params, [&](sqlite3_stmt* statement) {
        rows.push_back(row_object(statement));
        return true;
    });
    return rows;
}

Json Database::query_one(const std::string& sql, const Params& params)
{
    Json row = nullptr;
    run(m_db, sql, params, [&](sqlite3_stmt* statement) {
        row = row_object(statement);
        return false;
    });
    return row;
}

Json Database::scalar(const std::string& sql, const Params& params)
{
    Json value = nullptr;
    run(m_db, sql, params, [&](sqlite3_stmt* statement) {
        value = column_value(statement, 0);
        return false;
    });
    return value;
}

int64_t Database::exec(const std::string& sql, const Params& params)
{
    run(m_db, sql, params, [](sqlite3_stmt*) { return true; });
    return sqlite3_changes(m_db);
}

void Database::exec_script(const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(m_db);
        sqlite3_free(error);
        throw SqliteError(message);
    }
}

void ensure_column(Database& db, const std::string& table, const std::string& column, const std::string& definition)
{
    Json columns = db.query("PRAGMA table_info(" + table + ")");
    for (auto& info : columns) {
        if (info["name"] == column)
            return;
    }
    db.exec_script("ALTER TABLE " + table + " ADD COLUMN " + column + " " + definition);
}

int64_t row_int(const Json& row, const char* key, int64_t fallback)
{
    if (!row.is_object())
        return fallback;
    auto it = row.find(key);
    if (it == row.end() || it->is_null())
        return fallback;
    if (it->is_number_float())
        return static_cast<int64_t>(it->get<double>());
    if (it->is_number())
        return it->get<int64_t>();
    if (it->is_boolean())
        return it->get<bool>() ? 1 : 0;
    if (it->is_string()) {
        try {
            return std::stoll(it->get<std::string>());
        } catch (...) {
            return fallback;
        }
    }
    return fallback;
}

double row_real(const Json& row, const char* key, double fallback)
{
    if (!row.is_object())
        return fallback;
    auto it = row.find(key);
    if (it == row.end() || it->is_null())
        return fallback;
    if (it->is_number())
        return it->get<double>();
    if (it->is_string()) {
        try {
            return std::stod(it->get<std::string>());
        } catch (...) {
            return fallback;
        }
    }
    return fallback;
}

std::string row_text(const Json& row, const char* key, const std::string& fallback)
{
    if (!row.is_object())
        return fallback;
    auto it = row.find(key);
    if (it == row.end() || it->is_null())
        return fallback;
    if (it->is_string())
        return it->get<std::string>();
    return it->dump();
}

}
