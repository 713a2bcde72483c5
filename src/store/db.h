// The database connection scope. Every request, background pass and init_db works inside one
// Database: a connection of its own with foreign keys on and a 5-second lock wait, one
// transaction, committed by commit() and rolled back when the scope ends without it. A
// connection whose scope ended cleanly may serve a later scope (see use_write_ahead_log).
//
// Writers take the write lock up front (BEGIN IMMEDIATE): a deferred transaction that reads
// and then writes fails at once with SQLITE_BUSY when another connection wrote in between,
// whatever the busy timeout, so requests that may write must queue for the lock instead.
// Within this process writers queue in arrival order; a writer must therefore never wait for
// another request of this server while it holds its transaction (slow work such as printing
// a PDF that calls back into the server happens outside it).
//
// Writers of the live file (the one given to use_write_ahead_log) that come while another is
// at work are committed together: each works in a savepoint of its own inside one shared
// transaction, so its failure undoes only its own changes, and commit() returns once the
// commit holding its changes is on disk (it throws when that commit failed). To the caller a
// writer is still its own transaction; only its connection is shared, so a writer's scope
// must not be used after commit() or rollback() (upgrade_to_write() opens a new one). The
// writers' queue and the shared commit are in write_group.h.
//
// Every transaction of this process also passes the swap gate (swap_gate.h). This header also
// brings in the readers of row values (row_values.h) and the whole-file operations
// (database_files.h), which most callers use with it.
#pragma once

#include "common/json.h"
#include "store/change_watch.h"
#include "store/database_files.h"
#include "store/row_values.h"
#include "store/swap_gate.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tolva::store {

using Params = std::vector<Json>;

enum class Access { Read, Write };

class Database {
public:
    // Opens DB_PATH (creating the data folder, one level, when missing) and begins.
    explicit Database(Access access);
    // Opens another file, for backups, restores and tests.
    Database(const std::filesystem::path& path, Access access);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void commit();
    void rollback();
    // Moves a read transaction to the write lock. Only safe before the transaction has read
    // anything it will act on; callers that may write after reading open with Access::Write.
    void upgrade_to_write();
    bool is_write() const { return m_write; }

    // For a reader of the live file that will write from what it read (see change_watch.h):
    // ends its transaction, marks the changes of `key` and begins another, so that all it reads
    // from now on is at least as new as the mark. Any other scope gets a mark that never holds.
    ChangeMark read_anew_marked(const std::string& key);
    // In the turn of a writer of the live file: whether no watched row of `key` and no row of a
    // table watched whole changed since `mark`, as this writer's transaction sees the file.
    // Its own changes count, so it asks before it makes them.
    bool unchanged_since(const std::string& key, const ChangeMark& mark);

    // All rows as JSON objects keyed by column name, in column order.
    Json query(const std::string& sql, const Params& params = {});
    // The first row, or null.
    Json query_one(const std::string& sql, const Params& params = {});
    // Whether query() would give exactly `rows` (the same rows in the same order, each with the
    // same columns and values), told without making them: a writer checks in its turn that
    // rows it read before still read the same. A result whose column names repeat is never
    // taken for the same.
    bool reads_as(const std::string& sql, const Params& params, const Json& rows);
    // Hands each row to `row` as SQLite's statement, stepped to it, until `row` gives false: for
    // readers that fold many rows into a few figures (a digest) and need no row objects.
    void each_row(const std::string& sql, const Params& params, const std::function<bool(sqlite3_stmt*)>& row);
    // The first column of the first row, or null.
    Json scalar(const std::string& sql, const Params& params = {});
    // Runs a statement; gives the number of changed rows.
    int64_t exec(const std::string& sql, const Params& params = {});
    // Runs several statements without parameters (schema work).
    void exec_script(const std::string& sql);

    sqlite3* handle() { return m_db; }

private:
    void open(const std::filesystem::path& path);
    void begin_write();
    void join_group();
    void leave_group(bool keep);
    std::string wait_for_group();
    void leave_write_queue();
    void leave_gate();
    sqlite3* m_db = nullptr;
    bool m_gated = false;
    std::filesystem::path m_path;
    bool m_queued = false;
    bool m_open_transaction = false;
    bool m_write = false;
    // A writer of the shared transaction (see above): its batch, whether its savepoint is
    // open, whether its changes wait in the batch, and whether it must wait for the batch.
    bool m_grouped = false;
    bool m_in_savepoint = false;
    bool m_held = false;
    bool m_waits = false;
    uint64_t m_batch = 0;
};

// Puts the database file into write-ahead logging (kept in the file): readers never wait for
// the writer, and a commit costs one sync of the log instead of several of the file and its
// journal. Every connection syncs each commit (synchronous = FULL), so acknowledged writes
// survive a power loss. Backups must use SQLite's backup interface, which includes what the
// log holds; a copy of the file alone would miss it. Keeps one idle connection to the file
// open until it is called again (a restore that replaces the file calls it for the new one),
// and from then on keeps the connections of finished scopes on this file for later scopes
// (closing those kept from before).
void use_write_ahead_log(const std::filesystem::path& path);

// Frees what the connections kept for later scopes hold in their page caches, for a server
// that has gone quiet to hand back; they read the pages again when next used.
void release_idle_memory();

// Adds the column with its definition when the table lacks it; gives whether it did. Table,
// column and definition are constants of the program, never request data.
bool ensure_column(Database& db, const std::string& table, const std::string& column, const std::string& definition);

}
