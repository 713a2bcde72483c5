// Scheduled work entries entered or read by hand; see work_entries.h.
#include "schedule/work_entries.h"

#include "common/amounts.h"
#include "common/calendar.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "schedule/fields.h"

namespace tolva::schedule {

Json list_work_entries(store::Database& db, const std::string& contract_id, const std::string& month)
{
    MonthRange range = parse_month(month);
    return db.query(
        "SELECT e.*, s.store_name AS store_name, w.name AS worker_name FROM work_entries e "
        "LEFT JOIN stores s ON s.id = e.store_id LEFT JOIN workers w ON w.id = e.worker_id "
        "WHERE e.contract_id = ? AND e.work_date >= ? AND e.work_date <= ? ORDER BY e.work_date",
        { contract_id, format_date(range.first), format_date(range.last) });
}

std::string save_work_entry(store::Database& db, const Json& body)
{
    std::string contract_id = required_text(body, "contractId");
    std::string store_id = required_text(body, "storeId");
    std::string worker_id = required_text(body, "workerId");
    std::string work_date = required_text(body, "workDate");
    std::string start_time = required_text(body, "startTime");
    std::string end_time = required_text(body, "endTime");
    parse_date(work_date);
    parse_time_of_day(start_time);
    parse_time_of_day(end_time);
    int64_t break_minutes = checked_break_minutes(whole_number_field(body, "breakMinutes", 0, "휴게시간은 숫자로 입력하세요."));
    int holiday = body.contains("isHoliday") && json_truthy(body["isHoliday"]) ? 1 : 0;
    std::string memo = json_text(body, "memo");
    std::string id = json_text(body, "id");
    if (id.empty())
        id = make_id("work");

    // One entry per contract and day: an existing day keeps its row and identifier.
    db.exec("INSERT INTO work_entries (id, contract_id, store_id, worker_id, work_date, start_time, end_time, "
                 "break_minutes, is_holiday, memo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                 "ON CONFLICT (contract_id, work_date) DO UPDATE SET store_id = excluded.store_id, "
                 "worker_id = excluded.worker_id, start_time = excluded.start_time, end_time = excluded.end_time, "
                 "break_minutes = excluded.break_minutes, is_holiday = excluded.is_holiday, memo = excluded.memo",
        { id, contract_id, store_id, worker_id, work_date, start_time, end_time, break_minutes, holiday, memo });
    // Answer the identifier the day is stored under, so the client can address that row.
    Json stored = db.scalar("SELECT id FROM work_entries WHERE contract_id = ? AND work_date = ?",
        { contract_id, work_date });
    return stored.is_string() ? stored.get<std::string>() : id;
}

}
