// Demo resets, their scheduler and the demo status; see demo.h.
#include "store/demo.h"

#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/system.h"
#include "store/db.h"
#include "store/memory_states.h"
#include "store/schema.h"

#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <thread>

namespace tolva::store {

namespace fs = std::filesystem;

namespace {

// A visitor stays logged in across a reset: the sessions of accounts that the baseline has as
// well are carried over into it (the copy replaces the whole file, sessions table included).
Json live_sessions()
{
    // A scope of its own that ends before the caller copies over the file: a read transaction
    // still open during the rewrite would hold on to the old content.
    Database db(Access::Read);
    // The lookup comes first because a SELECT from a missing table throws. A live file without a
    // sessions table gives an empty array, and nothing is carried over.
    Json rows = db.scalar("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sessions'").is_null()
        ? Json::array()
        : db.query("SELECT * FROM sessions");
    db.commit();
    return rows;
}

void carry_sessions_over(const Json& sessions)
{
    Database db(Access::Write);
    // The baseline may lack the sessions table. This step adds whole missing tables and leaves the
    // existing ones as they are.
    create_schema(db);
    // Sessions stored in the baseline itself go, so that only those live just before the reset
    // remain.
    db.exec("DELETE FROM sessions");
    // The SELECT yields its one row only when the account exists in the new data: with sessions of
    // accounts A and B and a baseline holding only A, B's insert adds nothing.
    for (const Json& row : sessions)
        db.exec("INSERT OR IGNORE INTO sessions (token_hash, user_id, created_at, last_used_at) "
                "SELECT ?, ?, ?, ? WHERE EXISTS (SELECT 1 FROM users WHERE id = ?)",
            { row["token_hash"], row["user_id"], row["created_at"], row["last_used_at"], row["user_id"] });
    db.commit();
}

}

namespace {

// DEMO_STATE_LOCK and DEMO_NEXT_RESET_AT. Re-entrant: the scheduler holds it for a whole reset,
// which sets the deadline inside.
std::recursive_mutex DEMO_STATE_LOCK;
// Empty until the first reset or extension; the scheduler then has nothing to do and the status
// shows null.
std::optional<clock::TimePoint> DEMO_NEXT_RESET_AT;

// A positive test value in seconds wins over the minutes: 30 with demo_reset_minutes at 60 gives
// 30 seconds.
clock::TimePoint::duration reset_interval()
{
    const Settings& s = settings();
    if (s.test_demo_reset_seconds > 0)
        return std::chrono::seconds(s.test_demo_reset_seconds);
    return std::chrono::minutes(s.demo_reset_minutes);
}

// The first result of SQLite's integrity check of a file; throws when it is no database at all.
std::string integrity_of(const fs::path& path)
{
    sqlite3* db = nullptr;
    std::string result;
    std::string failure;
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new, empty database that
    // would pass the check.
    if (sqlite3_open_v2(os::utf8_path(path).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
            // One step is enough: a sound file gives the single row "ok", a damaged one its first
            // problem.
            int rc = sqlite3_step(statement);
            if (rc == SQLITE_ROW)
                result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            else
                failure = sqlite3_errmsg(db);
        } else {
            failure = sqlite3_errmsg(db);
        }
        // Also reached when preparing failed; finalizing a null statement does nothing. The error
        // text was copied before, as it belongs to the connection.
        sqlite3_finalize(statement);
    } else {
        failure = db ? sqlite3_errmsg(db) : "cannot open database";
    }
    // SQLite may hand out a handle even when opening fails, so it is closed on both paths, and
    // before the throw below.
    sqlite3_close_v2(db);
    if (!failure.empty())
        throw std::runtime_error("Demo baseline integrity check failed: " + failure);
    return result;
}

std::string next_reset_text()
{
    std::lock_guard lock(DEMO_STATE_LOCK);
    return DEMO_NEXT_RESET_AT ? clock::kst_iso(*DEMO_NEXT_RESET_AT) : "";
}

}

void restore_demo_database(const std::string& reason)
{
    const Settings& s = settings();
    if (!s.demo_mode)
        return;
    if (!fs::exists(s.demo_baseline_db))
        throw std::runtime_error("Demo baseline database not found: " + s.demo_baseline_db.string());
    fs::create_directories(s.data_dir);
    fs::path copy = s.data_dir / (".demo-reset-" + random_hex(16) + ".db");
    // Set up before the copy starts, so a copy that breaks off halfway is removed too.
    struct RemoveCopy {
        const fs::path& path;
        ~RemoveCopy() { remove_database_file(path); }
    } remove_copy { copy };
    fs::copy_file(s.demo_baseline_db, copy, fs::copy_options::overwrite_existing);
    fs::last_write_time(copy, fs::last_write_time(s.demo_baseline_db));

    std::string integrity = integrity_of(copy);
    if (integrity != "ok")
        throw std::runtime_error("Demo baseline integrity check failed: " + integrity);

    {
        // Rewritten in place while no transaction of this process runs: connections that stay
        // open keep seeing the one file, and nobody reads it half-copied.
        DatabaseSwap swap;
        // Must be read before copy_database, which overwrites the sessions table.
        Json sessions = live_sessions();
        copy_database(copy, s.db_path);
        carry_sessions_over(sessions);
        // Still inside the swap, so that no waiting request meets the new data with states of the
        // old.
        clear_in_memory_states(Replacement::DemoReset);
    }
    std::string next;
    {
        std::lock_guard lock(DEMO_STATE_LOCK);
        // Counted from the end of the reset. A failure above leaves the old deadline, which is
        // what makes the scheduler try again.
        DEMO_NEXT_RESET_AT = clock::current() + reset_interval();
        next = clock::kst_iso(*DEMO_NEXT_RESET_AT);
    }
    LOGGER().info("Demo database reset completed (reason={}, next={})", reason, next);
}

void run_demo_reset_scheduler()
{
    while (true) {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        // Taken after the sleep, so status calls are not held up by it, and kept through the
        // reset, so an extension cannot slip in between the check and the reset.
        std::lock_guard lock(DEMO_STATE_LOCK);
        if (!DEMO_NEXT_RESET_AT || clock::current() < *DEMO_NEXT_RESET_AT)
            continue;
        try {
            restore_demo_database("scheduled");
        } catch (const std::exception& error) {
            log_error_with_trace("Scheduled demo database reset failed", error);
        }
    }
}

Json demo_status()
{
    const Settings& s = settings();
    Json status = Json::object();
    status["enabled"] = s.demo_mode;
    status["resetIntervalMinutes"] = s.demo_mode ? Json(s.demo_reset_minutes) : Json(nullptr);
    std::string next = next_reset_text();
    status["nextResetAt"] = next.empty() ? Json(nullptr) : Json(next);
    status["notice"] = s.demo_mode ? "공용 데모 데이터는 자동 초기화되므로 실제 개인정보를 입력하지 마세요." : "";
    return status;
}

Json extend_demo_reset_deadline()
{
    if (!settings().demo_mode)
        throw ValidationError("데모 모드에서만 사용시간을 연장할 수 있습니다.");
    std::lock_guard lock(DEMO_STATE_LOCK);
    clock::TimePoint moment = clock::current();
    // Replaces the remaining time instead of adding to it: with 25 minutes left of 30, the
    // deadline becomes 30 minutes from now, not 55.
    DEMO_NEXT_RESET_AT = moment + reset_interval();
    LOGGER().info("Demo usage time extended (next={})", clock::kst_iso(*DEMO_NEXT_RESET_AT));
    // demo_status takes the lock again while it is held here, so its nextResetAt is the deadline
    // just set.
    Json status = demo_status();
    status["extendedAt"] = clock::kst_iso(moment);
    return status;
}

}
