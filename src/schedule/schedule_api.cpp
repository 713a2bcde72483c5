// The schedule endpoints; see schedule_api.h.
#include "schedule/schedule_api.h"

#include "common/calendar.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "schedule/fields.h"
#include "schedule/schedule.h"

namespace tolva {

Reply api_list_work_entries(Call& call)
{
    std::string contract_id = call.query("contractId");
    std::string month = call.query("month");
    if (contract_id.empty() || month.empty())
        throw ValidationError("계약서와 조회 월이 필요합니다.");
    MonthRange range = parse_month(month);
    Json rows = call.db.query(
        "SELECT e.*, s.store_name AS store_name, w.name AS worker_name FROM work_entries e "
        "LEFT JOIN stores s ON s.id = e.store_id LEFT JOIN workers w ON w.id = e.worker_id "
        "WHERE e.contract_id = ? AND e.work_date >= ? AND e.work_date <= ? ORDER BY e.work_date",
        { contract_id, format_date(range.first), format_date(range.last) });
    return json_reply(200, rows);
}

Reply api_save_work_entry(Call& call)
{
    const Json& body = call.body;
    std::string contract_id = schedule::required_text(body, "contractId");
    std::string store_id = schedule::required_text(body, "storeId");
    std::string worker_id = schedule::required_text(body, "workerId");
    std::string work_date = schedule::required_text(body, "workDate");
    std::string start_time = schedule::required_text(body, "startTime");
    std::string end_time = schedule::required_text(body, "endTime");
    parse_date(work_date);
    parse_time_of_day(start_time);
    parse_time_of_day(end_time);
    int64_t break_minutes = schedule::whole_number_field(body, "breakMinutes", 0, "휴게시간은 숫자로 입력하세요.");
    int holiday = body.contains("isHoliday") && json_truthy(body["isHoliday"]) ? 1 : 0;
    std::string memo = json_text(body, "memo");
    std::string id = json_text(body, "id");
    if (id.empty())
        id = make_id("work");

    // One entry per contract and day: an existing day keeps its row and identifier.
    call.db.exec("INSERT INTO work_entries (id, contract_id, store_id, worker_id, work_date, start_time, end_time, "
                 "break_minutes, is_holiday, memo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                 "ON CONFLICT (contract_id, work_date) DO UPDATE SET store_id = excluded.store_id, "
                 "worker_id = excluded.worker_id, start_time = excluded.start_time, end_time = excluded.end_time, "
                 "break_minutes = excluded.break_minutes, is_holiday = excluded.is_holiday, memo = excluded.memo",
        { id, contract_id, store_id, worker_id, work_date, start_time, end_time, break_minutes, holiday, memo });
    // Answer the identifier the day is stored under, so the client can address that row.
    Json stored = call.db.scalar("SELECT id FROM work_entries WHERE contract_id = ? AND work_date = ?",
        { contract_id, work_date });
    return json_reply(200, Json { { "id", stored.is_string() ? stored.get<std::string>() : id } });
}

Reply api_generate_schedule(Call& call)
{
    std::string contract_id = schedule::required_text(call.body, "contractId");
    std::string from_date = schedule::required_text(call.body, "fromDate");
    std::string to_date = schedule::required_text(call.body, "toDate");
    // Generation runs in a transaction of its own. The request's connection holds the write
    // lock, so its work so far (due retirements) is committed first to release it.
    call.db.commit();
    schedule::ScheduleCounts counts = schedule::generate_work_entries(contract_id, from_date, to_date);
    return json_reply(201, schedule::counts_json(counts));
}

// A dry run of the generation above, for the page to show before the owner agrees.
Reply api_preview_schedule(Call& call)
{
    std::string contract_id = call.query("contractId");
    std::string from_date = call.query("fromDate");
    std::string to_date = call.query("toDate");
    if (contract_id.empty() || from_date.empty() || to_date.empty())
        throw ValidationError("계약서와 근무표 기간이 필요합니다.");
    Json contract = call.db.query_one("SELECT * FROM contracts WHERE id = ?", { contract_id });
    if (contract.is_null())
        throw ValidationError("계약서를 찾을 수 없습니다.");
    return json_reply(200, schedule::preview_work_entries_with_conn(call.db, contract, from_date, to_date));
}

}
