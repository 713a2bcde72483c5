// The writers' queue and the shared write commit; see write_group.h.
#include "store/write_group.h"

#include "store/change_watch.h"
#include "store/statements.h"

namespace tolva::store {

namespace internal {

WriteQueue& write_queue()
{
    static WriteQueue queue;
    return queue;
}

WriteGroup& write_group()
{
    statement_cache();
    static WriteGroup group;
    return group;
}

void WriteGroup::checkpoint_if_due()
{
    if (log_frames.load() < CHECKPOINT_FRAMES)
        return;
    std::unique_lock moving(checkpointing, std::try_to_lock);
    if (!moving.owns_lock())
        return;
    if (!checkpointer) {
        std::filesystem::path of;
        {
            std::lock_guard guard(mutex);
            of = path;
        }
        if (of.empty())
            return;
        try {
            checkpointer = open_connection(of, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        } catch (const SqliteError&) {
            return; // the next writer tries again; until then the log only grows
        }
        // A connection knows the file is in write-ahead mode (and checkpoints) only once it
        // has read it.
        sqlite3_exec(checkpointer, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    log_frames = 0;
    sqlite3_wal_checkpoint_v2(checkpointer, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

}

void Database::begin_write()
{
    // FULL: in write-ahead mode every commit is synced to the log before it is acknowledged,
    // so an answered write survives a power loss, not only a crash of the process. Setting it
    // makes SQLite read the schema, here before the write lock: a new connection would
    // otherwise parse the whole schema at its first statement while every other writer waits.
    // (Readers leave it alone; a reader that reads nothing never parses the schema.)
    exec_script("PRAGMA synchronous = FULL");
    internal::write_queue().enter(false);
    m_queued = true;
    m_write = true;
    exec_script("BEGIN IMMEDIATE");
}

// Waits for this writer's turn and opens its savepoint in the shared transaction, beginning
// the transaction when none is open. On failure the turn is given up again.
void Database::join_group()
{
    internal::WriteGroup& group = internal::write_group();
    internal::write_queue().enter(true);
    m_queued = true;
    m_grouped = true;
    m_write = true;
    try {
        if (!group.connection) {
            open(m_path);
            sqlite3* fresh = m_db;
            m_db = nullptr;
            // See begin_write; this connection keeps it for every later batch. Each writer's
            // savepoint keeps the pages it changes as they were before, in a journal of its
            // own that SQLite moves into a file in the system's temporary folder once it
            // passes 64 KiB: in memory, undoing a writer no longer writes and reads a file
            // inside the turn. It holds what one writer changed, and is emptied at its end.
            if (sqlite3_exec(fresh, "PRAGMA synchronous = FULL; PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr)
                != SQLITE_OK) {
                std::string message = sqlite3_errmsg(fresh);
                sqlite3_close_v2(fresh);
                throw internal::SqliteError(message);
            }
            sqlite3_wal_hook(
                fresh,
                [](void* frames, sqlite3*, const char*, int count) {
                    static_cast<std::atomic<int>*>(frames)->store(count);
                    return SQLITE_OK;
                },
                &group.log_frames);
            internal::watch_connection(fresh);
            group.connection = fresh;
        }
        m_db = group.connection;
        if (!group.open) {
            exec_script("BEGIN IMMEDIATE");
            group.open = true;
            ++group.batch;
            internal::batch_begins(m_db);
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
    internal::WriteGroup& group = internal::write_group();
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
        bool pass = lost.empty() && group.members < internal::WriteGroup::MAX_MEMBERS
            && (group.pending == 0 || std::chrono::steady_clock::now() - group.first_done < internal::WriteGroup::MAX_WAIT)
            && internal::write_queue().next_is_grouped();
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
    return internal::write_group().wait(m_batch, held);
}

void Database::leave_write_queue()
{
    if (m_queued) {
        m_queued = false;
        internal::write_queue().leave();
    }
}

}
