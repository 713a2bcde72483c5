// The database connection scope; see db.h.
#include "store/db.h"

#include "common/settings.h"
#include "common/system.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <unordered_map>
#include <mutex>
#include <sqlite3.h>
#include <stdexcept>
#include <thread>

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

StatementCache& statement_cache()
{
    static StatementCache cache;
    return cache;
}

void close_connection(sqlite3* db)
{
    if (!db)
        return;
    statement_cache().forget(db);
    sqlite3_close_v2(db);
}

// Whether no statement of the connection is part-way through.
bool statements_idle(sqlite3* db)
{
    for (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr); statement; statement = sqlite3_next_stmt(db, statement)) {
        if (sqlite3_stmt_busy(statement))
            return false;
    }
    return true;
}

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

// Writers of this process queue here in arrival order before they ask SQLite for the write
// lock. SQLite's own busy wait polls with sleeps and is not fair: under a burst of writers one
// of them can lose every race for longer than the lock timeout. Other processes on the same
// file still meet the 5-second busy wait.
struct WriteQueue {
    struct Waiter {
        std::condition_variable* turn;
        bool grouped;
    };
    std::mutex mutex;
    uint64_t next_ticket = 0;
    uint64_t now_serving = 0;
    // Only the writer whose turn comes is woken; waking every waiting writer at each commit
    // made a burst of writers spend more time being woken than writing.
    std::unordered_map<uint64_t, Waiter> waiting;

    void enter(bool grouped)
    {
        std::unique_lock lock(mutex);
        uint64_t ticket = next_ticket++;
        if (now_serving == ticket)
            return;
        std::condition_variable turn;
        waiting[ticket] = { &turn, grouped };
        turn.wait(lock, [&] { return now_serving == ticket; });
        waiting.erase(ticket);
    }
    void leave()
    {
        std::lock_guard lock(mutex);
        ++now_serving;
        if (auto next = waiting.find(now_serving); next != waiting.end())
            next->second.turn->notify_one();
    }
    // Whether the writer after the one being served is already waiting and writes to the
    // shared transaction of the live file.
    bool next_is_grouped()
    {
        std::lock_guard lock(mutex);
        auto next = waiting.find(now_serving + 1);
        return next != waiting.end() && next->second.grouped;
    }
};

WriteQueue& write_queue()
{
    static WriteQueue queue;
    return queue;
}

// The swap gate (see db.h). A thread counts once however many scopes it has open, so a request
// that opens a second scope while its first is still alive never waits for a swap that waits
// for it.
struct SwapGate {
    std::mutex mutex;
    std::condition_variable changed;
    int64_t active = 0;    // threads with a transaction open
    bool swapping = false; // a DatabaseSwap holds or waits for the file
};

SwapGate& swap_gate()
{
    static SwapGate gate;
    return gate;
}

thread_local int t_gate_depth = 0;   // scopes of this thread inside the gate
thread_local bool t_swapping = false; // this thread holds the DatabaseSwap

// Gives whether the scope counted itself in (and must leave).
bool enter_gate()
{
    if (t_swapping)
        return false;
    if (t_gate_depth == 0) {
        SwapGate& gate = swap_gate();
        std::unique_lock lock(gate.mutex);
        gate.changed.wait(lock, [&] { return !gate.swapping; });
        ++gate.active;
    }
    ++t_gate_depth;
    return true;
}

void exit_gate()
{
    if (--t_gate_depth > 0)
        return;
    SwapGate& gate = swap_gate();
    std::lock_guard lock(gate.mutex);
    --gate.active;
    gate.changed.notify_all();
}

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
            close_connection(db);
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
            close_connection(db);
    }
};

IdleConnections& idle_connections()
{
    statement_cache(); // made first, so that it outlives the connections it keeps statements of
    static IdleConnections connections;
    return connections;
}

}

void release_idle_memory() { idle_connections().release_memory(); }

namespace {

// Writes to the live file from concurrent requests share one transaction and one sync of the
// log: a commit under synchronous = FULL waits for the disk, and one per request made the
// disk, not the work, the limit of how many writes a second the server takes. Each writer
// still takes its turn in the queue above and works alone inside a savepoint of its own, so a
// writer that fails undoes only its own changes. When its work is done it hands the open
// transaction to the next writer already waiting, and the last one of the run commits for all
// of them. Every writer answers only after the commit that holds its changes ended: a commit
// that fails fails every writer in it. Readers use connections of their own and see only what
// was committed. A run is cut short after a number of writers, or once the first writer whose
// work is done has waited for a while, so that it still gets its answer soon in a steady stream.
struct WriteGroup {
    static constexpr size_t MAX_MEMBERS = 128;
    static constexpr auto MAX_WAIT = std::chrono::milliseconds(20); // of a writer that is done

    struct Failure {
        std::string message;
        size_t waiting = 0; // members that have yet to read it
    };

    std::mutex mutex;
    std::condition_variable settled_changed;
    fs::path path;                // the file whose writers share a transaction (see use_write_ahead_log)
    uint64_t settled = 0;         // every batch up to this one has ended
    std::unordered_map<uint64_t, Failure> failures;

    // Used only by the writer whose turn it is; the queue hands them from one to the next.
    sqlite3* connection = nullptr;
    bool open = false;   // a transaction is open on the connection
    uint64_t batch = 0;  // the open batch, or the last one
    size_t members = 0;  // writers that worked in the open batch
    size_t pending = 0;  // of those, the ones whose changes wait for the commit
    std::chrono::steady_clock::time_point first_done; // when the first of those was done

    // The log is moved into the file after the turn, not in it (see checkpoint_if_due).
    static constexpr int CHECKPOINT_FRAMES = 1000; // SQLite's own default limit
    std::atomic<int> log_frames { 0 };             // in the log after the last commit
    std::mutex checkpointing;                      // held by the one writer at it
    sqlite3* checkpointer = nullptr;               // its own connection, under that lock

    ~WriteGroup()
    {
        close_connection(connection);
        close_connection(checkpointer);
    }

    bool covers(const fs::path& wanted)
    {
        std::lock_guard guard(mutex);
        return !path.empty() && wanted == path;
    }
    // From now on writers to `of` share a transaction. Nothing may be writing.
    void reset(const fs::path& of)
    {
        std::lock_guard guard(mutex);
        close_connection(connection);
        connection = nullptr;
        {
            std::lock_guard moving(checkpointing);
            close_connection(checkpointer);
            checkpointer = nullptr;
            log_frames = 0;
        }
        path = of;
    }
    // SQLite moves the log into the file inside the commit that takes the log past its limit,
    // which here is inside the write turn every other writer waits for: on a big file a
    // checkpoint writes and syncs pages all over it, tens of milliseconds now and then. So the
    // shared connection leaves it undone (its log hook replaces SQLite's own checkpoint), and
    // the writer that committed does it once it has given the turn up, on a connection of its
    // own and passive, so that it neither waits for writers nor holds them back. The log is
    // synced at every commit either way; a checkpoint changes where the pages are, not whether
    // they are kept. One writer at a time checkpoints; the others go on.
    void checkpoint_if_due()
    {
        if (log_frames.load() < CHECKPOINT_FRAMES)
            return;
        std::unique_lock moving(checkpointing, std::try_to_lock);
        if (!moving.owns_lock())
            return;
        if (!checkpointer) {
            fs::path of;
            {
                std::lock_guard guard(mutex);
                of = path;
            }
            if (of.empty() || sqlite3_open_v2(os::utf8_path(of).c_str(), &checkpointer, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
                    != SQLITE_OK) {
                sqlite3_close(checkpointer);
                checkpointer = nullptr;
                return;
            }
            distrust_schema(checkpointer);
            // A connection knows the file is in write-ahead mode (and checkpoints) only once
            // it has read it.
            sqlite3_exec(checkpointer, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        }
        log_frames = 0;
        sqlite3_wal_checkpoint_v2(checkpointer, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    // Ends the open batch (committing what it holds) and wakes the members waiting for it.
    // `lost` is the reason when the transaction already ended by itself.
    void finish(std::string lost)
    {
        std::string failure = std::move(lost);
        if (failure.empty() && pending > 0 && sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            failure = sqlite3_errmsg(connection);
        if (!sqlite3_get_autocommit(connection))
            sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
        open = false;
        size_t held = pending;
        members = 0;
        pending = 0;
        std::lock_guard guard(mutex);
        settled = batch;
        if (!failure.empty() && held > 0)
            failures[batch] = { failure, held };
        settled_changed.notify_all();
    }
    // Waits until `of` has ended; gives the reason it failed, for a member whose changes it held.
    std::string wait(uint64_t of, bool held_changes)
    {
        std::unique_lock lock(mutex);
        settled_changed.wait(lock, [&] { return settled >= of; });
        if (!held_changes)
            return "";
        auto failed = failures.find(of);
        if (failed == failures.end())
            return "";
        std::string message = failed->second.message;
        if (--failed->second.waiting == 0)
            failures.erase(failed);
        return message;
    }
};

WriteGroup& write_group()
{
    statement_cache();
    static WriteGroup group;
    return group;
}

// Whether two columns of the result share a name (a join's "*").
bool names_repeat(sqlite3_stmt* statement)
{
    int columns = sqlite3_column_count(statement);
    for (int c = 0; c < columns; ++c) {
        for (int d = 0; d < c; ++d) {
            if (std::strcmp(sqlite3_column_name(statement, c), sqlite3_column_name(statement, d)) == 0)
                return true;
        }
    }
    return false;
}

// Members go straight to the end of the object; setting them by name would search the
// members so far for each one. Only a result whose column names repeat needs that search,
// where the later value of a name replaces the earlier one.
Json row_object(sqlite3_stmt* statement, bool repeated)
{
    Json row = Json::object();
    int columns = sqlite3_column_count(statement);
    if (repeated) {
        for (int c = 0; c < columns; ++c)
            row[sqlite3_column_name(statement, c)] = column_value(statement, c);
        return row;
    }
    auto& members = row.get_ref<Json::object_t&>();
    members.reserve(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c)
        members.Container::emplace_back(sqlite3_column_name(statement, c), column_value(statement, c));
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
        // The gate comes before the writer queue: a writer waiting in the queue already counts,
        // so a swap waits for it instead of both waiting for each other.
        m_gated = enter_gate();
        m_path = path;
        if (access == Access::Write && write_group().covers(path)) {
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
            close_connection(m_db);
        m_db = nullptr;
        leave_gate();
        throw;
    }
    m_open_transaction = true;
}

void Database::begin_write()
{
    // FULL: in write-ahead mode every commit is synced to the log before it is acknowledged,
    // so an answered write survives a power loss, not only a crash of the process. Setting it
    // makes SQLite read the schema, here before the write lock: a new connection would
    // otherwise parse the whole schema at its first statement while every other writer waits.
    // (Readers leave it alone; a reader that reads nothing never parses the schema.)
    exec_script("PRAGMA synchronous = FULL");
    write_queue().enter(false);
    m_queued = true;
    m_write = true;
    exec_script("BEGIN IMMEDIATE");
}

// Waits for this writer's turn and opens its savepoint in the shared transaction, beginning
// the transaction when none is open. On failure the turn is given up again.
void Database::join_group()
{
    WriteGroup& group = write_group();
    write_queue().enter(true);
    m_queued = true;
    m_grouped = true;
    m_write = true;
    try {
        if (!group.connection) {
            open(m_path);
            sqlite3* fresh = m_db;
            m_db = nullptr;
            // See begin_write; this connection keeps it for every later batch.
            if (sqlite3_exec(fresh, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr) != SQLITE_OK) {
                std::string message = sqlite3_errmsg(fresh);
                sqlite3_close_v2(fresh);
                throw SqliteError(message);
            }
            sqlite3_wal_hook(
                fresh,
                [](void* frames, sqlite3*, const char*, int count) {
                    static_cast<std::atomic<int>*>(frames)->store(count);
                    return SQLITE_OK;
                },
                &group.log_frames);
            group.connection = fresh;
        }
        m_db = group.connection;
        if (!group.open) {
            exec_script("BEGIN IMMEDIATE");
            group.open = true;
            ++group.batch;
        }
        ++group.members;
        m_batch = group.batch;
        exec_script("SAVEPOINT writer");
        m_in_savepoint = true;
    } catch (...) {
        leave_group(false);
        // It read nothing of the batch: its failure is its answer at once.
        m_waits = false;
        throw;
    }
}

// Runs holding the turn and gives it up: keeps or undoes this writer's savepoint, then hands
// the open transaction to the next writer or ends the batch.
void Database::leave_group(bool keep)
{
    WriteGroup& group = write_group();
    if (m_in_savepoint) {
        m_in_savepoint = false;
        if (keep) {
            keep = sqlite3_exec(m_db, "RELEASE writer", nullptr, nullptr, nullptr) == SQLITE_OK;
        } else {
            sqlite3_exec(m_db, "ROLLBACK TO writer", nullptr, nullptr, nullptr);
            sqlite3_exec(m_db, "RELEASE writer", nullptr, nullptr, nullptr);
        }
        if (keep) {
            if (group.pending++ == 0)
                group.first_done = std::chrono::steady_clock::now();
            m_held = true;
        }
    }
    // Some failures (a full disk, an I/O error) end the whole transaction, and with it the
    // changes of the writers before this one.
    std::string lost;
    if (group.open && sqlite3_get_autocommit(m_db))
        lost = std::string("the shared transaction ended: ") + sqlite3_errmsg(m_db);
    // A writer whose changes were undone still read what the writers before it changed: its
    // answer waits for their commit too.
    m_waits = group.open && group.pending > 0;
    bool ended = false;
    if (group.open) {
        bool pass = lost.empty() && group.members < WriteGroup::MAX_MEMBERS
            && (group.pending == 0 || std::chrono::steady_clock::now() - group.first_done < WriteGroup::MAX_WAIT) && write_queue().next_is_grouped();
        if (!pass) {
            group.finish(lost);
            ended = true;
        }
    }
    m_db = nullptr;
    leave_write_queue();
    if (ended)
        group.checkpoint_if_due();
}

std::string Database::wait_for_group()
{
    if (!m_waits)
        return "";
    m_waits = false;
    bool held = m_held;
    m_held = false;
    return write_group().wait(m_batch, held);
}

void Database::leave_write_queue()
{
    if (m_queued) {
        m_queued = false;
        write_queue().leave();
    }
}

void Database::leave_gate()
{
    if (m_gated) {
        m_gated = false;
        exit_gate();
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
    m_path = path;
    if ((m_db = idle_connections().take(path)))
        return;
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
    distrust_schema(m_db);
    sqlite3_busy_timeout(m_db, 5000);
    exec_script("PRAGMA foreign_keys = ON");
}

void use_write_ahead_log(const fs::path& path)
{
    configure_sqlite_once();
    fs::path folder = path.parent_path();
    if (!folder.empty() && !fs::exists(folder))
        fs::create_directory(folder);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(os::utf8_path(path).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : "cannot open database";
        sqlite3_close(db);
        throw SqliteError(message);
    }
    distrust_schema(db);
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
            throw SqliteError(message);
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
    write_group();
    {
        std::lock_guard guard(keeper.lock);
        sqlite3_close(keeper.db);
        keeper.db = db;
    }
    idle_connections().reset(path);
    write_group().reset(path);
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
    if (!(m_db && sqlite3_get_autocommit(m_db) && statements_idle(m_db) && idle_connections().keep(m_path, m_db)))
        close_connection(m_db);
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
            throw SqliteError("the write could not be kept: the shared transaction had ended");
        if (!failure.empty())
            throw SqliteError(failure);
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
        m_gated = enter_gate();
    if (m_grouped) {
        // A writer of the shared transaction that already ended: it joins the next one.
        join_group();
        m_open_transaction = true;
        return;
    }
    if (m_open_transaction)
        exec_script("COMMIT");
    m_open_transaction = false;
    if (write_group().covers(m_path)) {
        // The reader's own connection is given back; the writer works on the shared one.
        if (!idle_connections().keep(m_path, m_db))
            close_connection(m_db);
        m_db = nullptr;
        join_group();
    } else {
        begin_write();
    }
    m_open_transaction = true;
}

DatabaseSwap::DatabaseSwap()
{
    if (t_gate_depth > 0)
        throw std::logic_error("a database swap cannot start inside a transaction");
    SwapGate& gate = swap_gate();
    std::unique_lock lock(gate.mutex);
    gate.changed.wait(lock, [&] { return !gate.swapping; });
    gate.swapping = true;
    gate.changed.wait(lock, [&] { return gate.active == 0; });
    t_swapping = true;
}

DatabaseSwap::~DatabaseSwap()
{
    t_swapping = false;
    SwapGate& gate = swap_gate();
    std::lock_guard lock(gate.mutex);
    gate.swapping = false;
    gate.changed.notify_all();
}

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
        configure_sqlite_once();
        if (sqlite3_open_v2(os::utf8_path(path).c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            std::string message = db ? sqlite3_errmsg(db) : "cannot open database";
            sqlite3_close(db);
            db = nullptr;
            throw SqliteError(message);
        }
        distrust_schema(db);
        sqlite3_busy_timeout(db, 5000);
    }
    ~OwnConnection() { sqlite3_close(db); }
    void exec(const std::string& sql)
    {
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(db);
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
    configure_sqlite_once();
    sqlite3* target = nullptr;
    if (sqlite3_open_v2(os::utf8_path(destination).c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
            nullptr)
        != SQLITE_OK) {
        std::string message = target ? sqlite3_errmsg(target) : "cannot open database";
        sqlite3_close(target);
        throw SqliteError(message);
    }
    distrust_schema(target);
    sqlite3_busy_timeout(target, 5000);
    // The copy takes the source's first page, and with it the source's journal mode; the
    // destination keeps its own (a backup file stays one file, the live file keeps its log).
    bool was_wal = journal_mode_of(target) == "wal";
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup) {
        std::string message = sqlite3_errmsg(target);
        sqlite3_close(target);
        throw SqliteError(message);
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
        throw SqliteError(message);
    }
    if ((journal_mode_of(target) == "wal") != was_wal)
        sqlite3_exec(target, was_wal ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    sqlite3_close(target);
}

void copy_database(const fs::path& source, const fs::path& destination)
{
    configure_sqlite_once();
    sqlite3* from = nullptr;
    if (sqlite3_open_v2(os::utf8_path(source).c_str(), &from, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        std::string message = from ? sqlite3_errmsg(from) : "cannot open database";
        sqlite3_close(from);
        throw SqliteError(message);
    }
    distrust_schema(from);
    sqlite3_busy_timeout(from, 5000);
    try {
        copy_database(from, destination);
    } catch (...) {
        sqlite3_close(from);
        throw;
    }
    sqlite3_close(from);
}

Json Database::query(const std::string& sql, const Params& params)
{
    Json rows = Json::array();
    int repeated = -1; // not known before the first row
    run(m_db, sql, params, [&](sqlite3_stmt* statement) {
        if (repeated < 0)
            repeated = names_repeat(statement) ? 1 : 0;
        rows.push_back(row_object(statement, repeated == 1));
        return true;
    });
    return rows;
}

Json Database::query_one(const std::string& sql, const Params& params)
{
    Json row = nullptr;
    run(m_db, sql, params, [&](sqlite3_stmt* statement) {
        row = row_object(statement, names_repeat(statement));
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
    if (!m_db)
        throw std::logic_error("the database scope has ended");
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
