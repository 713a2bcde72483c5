// Retirement processing; see retirement.h.
#include "resignation/retirement.h"

#include "access/sessions.h"
#include "attendance/devices.h"
#include "common/clock.h"
#include "common/log.h"
#include "resignation/letters.h"

namespace tolva::resignation {

int64_t apply_retirement_contract_closure(store::Database& db, const std::string& worker_id,
    const std::string& retirement_date)
{
    db.exec("UPDATE contracts SET end_date = ? WHERE worker_id = ? AND start_date <= ? "
            "AND (end_date IS NULL OR end_date = '' OR end_date > ?)",
        { retirement_date, worker_id, retirement_date, retirement_date });
    // An entry after the date that already lies in the past (a late acceptance) stays: it is
    // what the schedule said then, and pay records may rest on it.
    return db.exec("DELETE FROM work_entries WHERE worker_id = ? AND work_date > ? AND work_date >= ?",
        { worker_id, retirement_date, clock::today_kst() });
}

void finalize_retirement(store::Database& db, const Json& letter, const std::string& processed_at)
{
    std::string at = processed_at.empty() ? clock::now_kst_iso() : processed_at;
    std::string worker_id = store::row_text(letter, "worker_id");
    std::string retirement_date = store::row_text(letter, "retirement_date");
    apply_retirement_contract_closure(db, worker_id, retirement_date);
    db.exec("UPDATE workers SET is_retired = 1, retired_date = ? WHERE id = ?", { retirement_date, worker_id });
    attendance::revoke_attendance_devices(db, worker_id, at);
    db.exec("UPDATE retirement_requests SET status = ?, processed_at = ? WHERE id = ?", { LETTER_PROCESSED, at, letter["id"] });
    end_sessions_of_worker(db, worker_id);
}

int process_due_retirements(store::Database& db, const std::string& as_of)
{
    std::string date = as_of.empty() ? clock::today_kst() : as_of;
    Json due = db.query("SELECT * FROM retirement_requests WHERE status = ? AND retirement_date < ? "
                        "ORDER BY retirement_date, created_at, rowid",
        { LETTER_APPROVED, date });
    for (const Json& letter : due) {
        finalize_retirement(db, letter);
        LOGGER().info("Scheduled retirement processed (request={}, worker={}, date={})", store::row_text(letter, "id"),
            store::row_text(letter, "worker_id"), store::row_text(letter, "retirement_date"));
    }
    return static_cast<int>(due.size());
}

int run_due_retirements(store::Database& db)
{
    std::string today = clock::today_kst();
    // Answered from idx_retirement_requests_due (status, retirement_date) alone.
    Json any = db.scalar("SELECT 1 FROM retirement_requests WHERE status = ? AND retirement_date < ? LIMIT 1",
        { LETTER_APPROVED, today });
    if (any.is_null())
        return 0;
    // The letters are read again under the write lock: another request or the scheduler may
    // have processed them in between, and then there is nothing left to do.
    db.upgrade_to_write();
    return process_due_retirements(db, today);
}

}
