// The writers of this process: the queue that gives them the write lock in arrival order, and
// the shared write commit that lets writers of the live file that come together share one
// transaction and one sync of the log. The Database side of both (begin_write, join_group,
// leave_group, wait_for_group) is in write_group.cpp; the contract as a caller sees it is in
// db.h.
#pragma once

#include "store/change_watch.h"
#include "store/statements.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace tolva::store::internal {

// Writers of this process queue here in arrival order before they ask SQLite for the write
// lock. SQLite's own busy wait polls with sleeps and is not fair: under a burst of writers one
// of them can lose every race for longer than the lock timeout. Other processes on the same
// file still meet the 5-second busy wait.
struct WriteQueue {
    struct Waiter {
        std::condition_variable* turn;
        bool grouped;
    };
    // The writer next in line does not sleep: being woken took longer than many a writer's turn
    // when every core was busy pricing, and each turn waited for it. It is woken as the turn
    // before its own begins and waits on its feet, up to this long, then sleeps again.
    static constexpr auto READY_AT_MOST = std::chrono::milliseconds(1);

    std::mutex mutex;
    uint64_t next_ticket = 0;
    uint64_t now_serving = 0;
    std::atomic<uint64_t> serving { 0 }; // now_serving, for the writer waiting on its feet
    // Only the writer whose turn comes, and the one after it, are woken; waking every waiting
    // writer at each commit made a burst of writers spend more time being woken than writing.
    std::unordered_map<uint64_t, Waiter> waiting;

    void enter(bool grouped)
    {
        std::unique_lock lock(mutex);
        uint64_t ticket = next_ticket++;
        if (now_serving != ticket) {
            std::condition_variable turn;
            waiting[ticket] = { &turn, grouped };
            while (now_serving != ticket) {
                if (now_serving + 1 == ticket) {
                    lock.unlock();
                    auto until = std::chrono::steady_clock::now() + READY_AT_MOST;
                    while (serving.load() != ticket && std::chrono::steady_clock::now() < until)
                        std::this_thread::yield();
                    lock.lock();
                    if (now_serving == ticket)
                        break;
                }
                turn.wait(lock);
            }
            waiting.erase(ticket);
        }
        if (auto next = waiting.find(ticket + 1); next != waiting.end())
            next->second.turn->notify_one();
    }
    void leave()
    {
        std::lock_guard lock(mutex);
        ++now_serving;
        serving = now_serving;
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

WriteQueue& write_queue();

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
    std::filesystem::path path;                // the file whose writers share a transaction (see use_write_ahead_log)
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

    bool covers(const std::filesystem::path& wanted)
    {
        std::lock_guard guard(mutex);
        return !path.empty() && wanted == path;
    }
    // From now on writers to `of` share a transaction. Nothing may be writing.
    void reset(const std::filesystem::path& of)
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
        file_replaced();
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
    void checkpoint_if_due();
    // Ends the open batch (committing what it holds) and wakes the members waiting for it.
    // `lost` is the reason when the transaction already ended by itself.
    void finish(std::string lost)
    {
        std::string failure = std::move(lost);
        if (failure.empty() && pending > 0 && sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            failure = sqlite3_errmsg(connection);
        if (!sqlite3_get_autocommit(connection))
            sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
        batch_ends(connection);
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

WriteGroup& write_group();

}
