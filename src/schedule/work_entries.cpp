// Scheduled work entries entered or read by hand; see work_entries.h.
#include "schedule/work_entries.h"

#include "common/amounts.h"
#include "common/calendar.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "schedule/fields.h"

namespace tolva::schedule {

// Reads a contract's work entries for one month and turns an owner's JSON body into a checked
// WorkEntry that is written by contract and day. Saving builds the whole entry first, then upserts
// it and reads back the identifier the row ended up with. The last function touches no database:
// it makes the same change to an already fetched result, so its handling of identifiers and date
// order has to match the upsert and the list query.
Json list_work_entries(store::Database& db, const std::string& contract_id, const std::string& month)
{
    MonthRange range = parse_month(month);
    return db.query(
        "SELECT e.*, s.store_name AS store_name, w.name AS worker_name FROM work_entries e "
        "LEFT JOIN stores s ON s.id = e.store_id LEFT JOIN workers w ON w.id = e.worker_id "
        "WHERE e.contract_id = ? AND e.work_date >= ? AND e.work_date <= ? ORDER BY e.work_date",
        { contract_id, format_date(range.first), format_date(range.last) });
}

WorkEntry work_entry_from_body(const Json& body)
{
    WorkEntry entry;
    entry.contract_id = required_text(body, "contractId");
    entry.store_id = required_text(body, "storeId");
    entry.worker_id = required_text(body, "workerId");
    entry.work_date = required_text(body, "workDate");
    entry.start_time = required_text(body, "startTime");
    entry.end_time = required_text(body, "endTime");
    // The parsed values are dropped; these calls serve only as checks, and the entry keeps the
    // text as given.
    parse_date(entry.work_date);
    parse_time_of_day(entry.start_time);
    parse_time_of_day(entry.end_time);
    entry.break_minutes = checked_break_minutes(whole_number_field(body, "breakMinutes", 0, "휴게시간은 숫자로 입력하세요."));
    // The key is tested before it is read because the body is const and cannot be indexed by a
    // missing key; a missing or falsy value gives 0.
    entry.is_holiday = body.contains("isHoliday") && json_truthy(body["isHoliday"]) ? 1 : 0;
    entry.memo = json_text(body, "memo");
    entry.id = json_text(body, "id");
    if (entry.id.empty())
        entry.id = make_id("work");
    return entry;
}

// ON CONFLICT needs a unique key over contract_id and work_date. The update list leaves out id, so
// after a conflict e.id may differ from the stored one.
std::string store_work_entry(store::Database& db, const WorkEntry& e)
{
    // One entry per contract and day: an existing day keeps its row and identifier.
    db.exec("INSERT INTO work_entries (id, contract_id, store_id, worker_id, work_date, start_time, end_time, "
                 "break_minutes, is_holiday, memo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                 "ON CONFLICT (contract_id, work_date) DO UPDATE SET store_id = excluded.store_id, "
                 "worker_id = excluded.worker_id, start_time = excluded.start_time, end_time = excluded.end_time, "
                 "break_minutes = excluded.break_minutes, is_holiday = excluded.is_holiday, memo = excluded.memo",
        { e.id, e.contract_id, e.store_id, e.worker_id, e.work_date, e.start_time, e.end_time, e.break_minutes, e.is_holiday,
            e.memo });
    // Answer the identifier the day is stored under, so the client can address that row.
    Json stored = db.scalar("SELECT id FROM work_entries WHERE contract_id = ? AND work_date = ?",
        { e.contract_id, e.work_date });
    return stored.is_string() ? stored.get<std::string>() : e.id;
}

std::string save_work_entry(store::Database& db, const Json& body) { return store_work_entry(db, work_entry_from_body(body)); }

bool put_stored_entry(Json& rows, const WorkEntry& e)
{
    if (!rows.is_array())
        return false;
    // The row of that day, or the first one after it, where a new day goes.
    size_t at = 0;
    // Text comparison follows date order only while dates are zero-padded and year first. With
    // rows for days 03, 05 and 09, day 05 stops at index 1 and is present; day 07 stops at 2,
    // before 09.
    while (at < rows.size() && store::row_text(rows[at], "work_date") < e.work_date)
        ++at;
    bool present = at < rows.size() && store::row_text(rows[at], "work_date") == e.work_date;
    // The names come from the store and the worker: a row of the same two gives them.
    const Json* like = nullptr;
    for (const Json& row : rows) {
        if (store::row_text(row, "store_id") == e.store_id && store::row_text(row, "worker_id") == e.worker_id) {
            like = &row;
            break;
        }
    }
    // Empty rows end here too, as no row can supply the names.
    if (!like || !like->is_object() || (present && !rows[at].contains("id")))
        return false;
    // Work on a copy: a refusal inside the loop then leaves rows untouched, and the insert below
    // cannot invalidate what is being read.
    Json row = *like;
    for (auto it = row.begin(); it != row.end(); ++it) {
        const std::string& column = it.key();
        // A day already present keeps its identifier, as in the upsert.
        if (column == "id")
            *it = present ? rows[at]["id"] : Json(e.id);
        else if (column == "contract_id")
            *it = e.contract_id;
        else if (column == "work_date")
            *it = e.work_date;
        else if (column == "start_time")
            *it = e.start_time;
        else if (column == "end_time")
            *it = e.end_time;
        else if (column == "break_minutes")
            *it = e.break_minutes;
        else if (column == "is_holiday")
            *it = e.is_holiday;
        else if (column == "memo")
            *it = e.memo;
        else if (column != "store_id" && column != "worker_id" && column != "store_name" && column != "worker_name")
            return false; // a column this program does not write here
    }
    if (present)
        rows[at] = std::move(row);
    else
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
    return true;
}

}
