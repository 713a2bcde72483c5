// Attendance records, their alerts and the board; see records.h.
#include "attendance/records.h"

#include "access/accounts.h"
#include "attendance/rules.h"
#include "common/calendar.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "gateway/credentials.h"

namespace tolva::attendance {

namespace {

// Both placeholders take today's date, so callers bind it twice, after the store and the worker.
// The first and last day count as in force, and a null or empty end date means the contract is
// open-ended.
const char* IN_FORCE_TODAY = "start_date <= ? AND (end_date IS NULL OR end_date = '' OR end_date >= ?)";

}

// Picks the contract a record is filed under: the requested one if it belongs to this store and
// worker, otherwise the one in force today.
std::string active_contract_id_for_worker(store::Database& db, const std::string& store_id,
    const std::string& worker_id, const std::string& requested_contract_id)
{
    if (!requested_contract_id.empty()) {
        // The dates are not tested here, so a requested contract that has ended is still accepted.
        // One that belongs to another store or worker is ignored and the search goes on below.
        Json requested = db.scalar("SELECT id FROM contracts WHERE id = ? AND store_id = ? AND worker_id = ?",
            { requested_contract_id, store_id, worker_id });
        if (requested.is_string())
            return requested.get<std::string>();
    }
    std::string today = clock::today_kst();
    // When contracts overlap, the latest start wins and the creation time breaks a tie: of two
    // open contracts starting 2024-01-01 and 2024-03-01, the March one is taken.
    Json in_force = db.scalar(std::string("SELECT id FROM contracts WHERE store_id = ? AND worker_id = ? AND ")
            + IN_FORCE_TODAY + " ORDER BY start_date DESC, created_at DESC LIMIT 1",
        { store_id, worker_id, today, today });
    // An empty result means that no contract is in force, so callers have to expect it.
    return in_force.is_string() ? in_force.get<std::string>() : "";
}

Json contracts_in_force_today(store::Database& db, const std::string& store_id, const std::string& worker_id)
{
    std::string today = clock::today_kst();
    // Uses the same filter and order as active_contract_id_for_worker, so the first row here is
    // the one that function falls back to.
    return db.query(std::string("SELECT id, worker_id, title, start_date, end_date FROM contracts "
                                "WHERE store_id = ? AND worker_id = ? AND ")
            + IN_FORCE_TODAY + " ORDER BY start_date DESC, created_at DESC",
        { store_id, worker_id, today, today });
}

std::string insert_attendance_log(store::Database& db, const AttendanceRecord& r)
{
    std::string id = make_id("att");
    // A night shift is one shift of the day it starts: a record past midnight may close or
    // begin the shift of the day before (shift_work_date says when).
    const std::string today = r.recorded_at.substr(0, 10);
    // The record's own date is the starting value and stays if it cannot be parsed as a date.
    std::string work_date = today;
    if (auto date = try_parse_date(today)) {
        std::string yesterday = format_date(add_days(*date, -1));
        // For a record at 2024-05-02T06:04 this reads the logs filed under 2024-05-01. The row id
        // settles the order of records with the same time, so the last action is well defined.
        Json previous_logs = db.query("SELECT action FROM attendance_logs WHERE store_id = ? AND worker_id = ? "
                                      "AND work_date = ? ORDER BY recorded_at, rowid",
            { r.store_id, r.worker_id, yesterday });
        Json previous_entries = db.query("SELECT start_time, end_time FROM work_entries WHERE store_id = ? "
                                         "AND worker_id = ? AND work_date = ?",
            { r.store_id, r.worker_id, yesterday });
        // A clock-in already filed under today is passed on as well, since it bears on which of
        // the two days the new record belongs to.
        bool clocked_in_today = !db.scalar("SELECT 1 FROM attendance_logs WHERE store_id = ? AND worker_id = ? "
                                           "AND work_date = ? AND action = 'clock_in' LIMIT 1",
                                      { r.store_id, r.worker_id, today })
                                     .is_null();
        // The queries above gather the facts and shift_work_date makes the choice, so a change to
        // the night-shift rule belongs there.
        work_date = shift_work_date(r.action, r.recorded_at, previous_logs, previous_entries, clocked_in_today);
    }
    db.exec("INSERT INTO attendance_logs (id, store_id, worker_id, contract_id, work_date, action, recorded_at, "
            "qr_session_id, source, user_agent, remote_addr, latitude, longitude, reason_type, memo) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        { id, r.store_id, r.worker_id, r.contract_id, work_date, r.action, r.recorded_at,
            r.qr_session_id, r.source, r.user_agent, r.remote_addr, r.latitude, r.longitude, r.reason_type, r.memo });
    return id;
}

// Reads the gateway credentials on each call. enqueue_attendance_notification takes the answer as
// a parameter, so it does no such read itself.
bool attendance_alerts_on() { return gateway::attendance_alerts_enabled(gateway::read_gateway_credentials()); }

// Places the alert in an outbox table and sends nothing itself. The result is true when a new row
// was added, and false when alerts are off or this log already has one.
bool enqueue_attendance_notification(store::Database& db, bool alerts_on, const std::string& log_id,
    const std::string& store_id, const std::string& worker_name, const std::string& action,
    const std::string& recorded_at, const std::string& source, const std::string& memo)
{
    if (!alerts_on)
        return false;
    Json store_name = db.scalar("SELECT store_name FROM stores WHERE id = ?", { store_id });
    Json payload = Json::object();
    // Built from the log id, so the same record always gives the same event id. The conflict
    // clause below relies on this to keep a repeated call from queuing a second alert.
    payload["eventId"] = "tolva-attendance-" + log_id;
    // Falls back to the store id, so the alert still names a place when the store row is not
    // found.
    payload["storeName"] = store_name.is_string() ? store_name : Json(store_id);
    payload["workerName"] = worker_name;
    payload["action"] = action;
    payload["recordedAt"] = recorded_at;
    payload["source"] = source;
    payload["memo"] = memo;
    // Used for both next_attempt_at and created_at, so a new alert is due at once.
    std::string queued_at = clock::now_utc_iso();
    return db.exec("INSERT INTO attendance_notification_outbox (event_id, attendance_log_id, payload_json, attempts, "
                   "next_attempt_at, last_error, sent_at, created_at) VALUES (?, ?, ?, 0, ?, '', '', ?) "
                   "ON CONFLICT (event_id) DO NOTHING",
               { payload["eventId"], log_id, dump_json(payload), queued_at, queued_at })
        > 0;
}

Json counter_status(store::Database& db, const Json& user, const std::string& store_id)
{
    // Access is checked before any store data is read.
    if (!user_can_access_store(db, user, store_id))
        throw ValidationError("이 매장의 카운터를 사용할 권한이 없습니다.");
    std::string today = clock::today_kst();
    // Last night's shifts that run past midnight are still on today's board, with their records
    // (filed under the day they started), so a night worker who clocked out at 06:04 reads
    // "퇴근완료" rather than an unscheduled arrival.
    std::string yesterday = format_date(add_days(parse_date(today), -1));
    // An end at or before the start marks a shift past midnight: for 22:00 to 06:00, "06:00" sorts
    // before "22:00". An empty end would sort before any start too, so it is ruled out separately.
    // Today's entries come ahead of yesterday's.
    Json entries = db.query("SELECT e.worker_id, w.name AS worker_name, e.start_time, e.end_time, e.break_minutes "
                            "FROM work_entries e JOIN workers w ON w.id = e.worker_id "
                            "WHERE e.store_id = ? AND (e.work_date = ? OR (e.work_date = ? AND e.end_time <= e.start_time "
                            "AND e.end_time <> '')) ORDER BY e.work_date DESC, e.start_time, w.name",
        { store_id, today, yesterday });
    // The EXISTS clause applies the same overnight test as the entries query, so both must change
    // together. A record from yesterday is included when that worker had an overnight entry at
    // this store that day; day-shift records are left out.
    Json logs = db.query("SELECT l.worker_id, w.name AS worker_name, l.action, l.reason_type "
                         "FROM attendance_logs l JOIN workers w ON w.id = l.worker_id "
                         "WHERE l.store_id = ? AND (l.work_date = ? OR (l.work_date = ? AND EXISTS (SELECT 1 FROM work_entries e "
                         "WHERE e.store_id = l.store_id AND e.worker_id = l.worker_id AND e.work_date = l.work_date "
                         "AND e.end_time <= e.start_time AND e.end_time <> ''))) ORDER BY l.recorded_at, l.rowid",
        { store_id, today, yesterday });
    Json board = counter_board(entries, logs);

    // The latest 12 records of the store whatever their date, so this list can reach back further
    // than the board above.
    Json recent = db.query("SELECT l.*, w.name AS worker_name FROM attendance_logs l "
                           "JOIN workers w ON w.id = l.worker_id WHERE l.store_id = ? "
                           "ORDER BY l.recorded_at DESC, l.rowid DESC LIMIT 12",
        { store_id });
    for (Json& log : recent)
        log["reasonLabel"] = attendance_reason_label(store::row_text(log, "reason_type"));

    // Workers who are assigned and not retired are listed whether or not they have a shift today.
    Json workers = db.query("SELECT w.id, w.name FROM workers w JOIN worker_store_assignments a ON a.worker_id = w.id "
                            "WHERE a.store_id = ? AND w.is_retired = 0 ORDER BY w.name",
        { store_id });
    Json store_name = db.scalar("SELECT store_name FROM stores WHERE id = ?", { store_id });

    Json answer = Json::object();
    answer["storeId"] = store_id;
    // A store row that is not found gives an empty name here and not an error.
    answer["storeName"] = store_name.is_string() ? store_name : Json("");
    answer["date"] = today;
    answer["scheduled"] = board["scheduled"];
    answer["extras"] = board["extras"];
    answer["recent"] = recent;
    answer["workers"] = workers;
    answer["serverTime"] = clock::now_kst_iso();
    return answer;
}

}
