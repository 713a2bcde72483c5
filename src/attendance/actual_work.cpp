// Actual work entries; see actual_work.h.
#include "attendance/actual_work.h"

#include "access/accounts.h"
#include "attendance/results.h"
#include "common/amounts.h"
#include "common/calendar.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/text.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace tolva::attendance {

namespace {

// The separator goes in when both parts have text, so a lone status label or a lone memo is stored
// without a dangling " / ". An entry created by the synchronisation gets its first memo this way.
std::string joined_memo(const std::string& a, const std::string& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return a + " / " + b;
}

// Whole minutes from a to b, rounded down.
int64_t floor_span_minutes(clock::TimePoint a, clock::TimePoint b)
{
    // The cast to whole seconds drops any fraction before the division into minutes.
    int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(b - a).count();
    int64_t whole = secs / 60;
    // Integer division rounds toward zero, so a negative span with seconds left over needs one
    // more step down: -90 seconds divides to -1 and becomes -2, while 90 seconds stays at 1.
    if (secs % 60 != 0 && secs < 0)
        --whole;
    return whole;
}

}

std::string attendance_time_value(const std::string& timestamp)
{
    // A day with one clock record still passes both ends through here, so the missing end must
    // come back empty instead of reaching the parser.
    if (timestamp.empty())
        return "";
    // The text is rebuilt in Korean time before it is cut, so the hour and minute sit at positions
    // 11 to 15: "2024-05-01T09:07:30" gives "09:07".
    std::string kst = clock::kst_iso(parse_kst_datetime(timestamp));
    return kst.substr(11, 5);
}

Json sync_counts_json(const SyncCounts& counts)
{
    // The reply key is "protected"; the field has a longer name because that word is reserved in
    // C++.
    return Json { { "created", counts.created }, { "updated", counts.updated }, { "protected", counts.protected_rows },
        { "skipped", counts.skipped } };
}

// The order of the tests carries the rule. A result with no clock record is skipped first, even
// when a row exists, so a stored entry is not blanked by an empty day.
SyncAction sync_action(const Json& result, const Json& existing)
{
    if (result.value("actualIn", "").empty() && result.value("actualOut", "").empty())
        return SyncAction::Skip;
    if (existing.is_null())
        return SyncAction::Create;
    // Both conditions are needed. An entry whose times the owner typed may still be, or have gone
    // back to, a draft, and then its source alone keeps the typed times from being overwritten.
    if (store::row_text(existing, "approval_status") != APPROVAL_DRAFT || store::row_text(existing, "source") == OWNER_ADJUSTED)
        return SyncAction::Protect;
    return SyncAction::Update;
}

// Walks the month's attendance results, lets sync_action decide for each, and counts every result
// under exactly one of the four outcomes. Running it again updates the drafts it made earlier
// instead of adding rows.
SyncCounts sync_actual_work_entries(store::Database& db, const std::string& store_id, const std::string& contract_id,
    const std::string& month)
{
    if (store_id.empty() || contract_id.empty())
        throw ValidationError("매장과 계약서를 선택하세요.");
    Json results = build_attendance_results(db, store_id, month, contract_id);
    SyncCounts counts;
    for (const Json& result : results) {
        std::string date = result.value("workDate", "");
        // The lookup runs inside the loop, so a second result with the same date would find the
        // row just created and update it.
        Json existing = db.query_one("SELECT * FROM actual_work_entries WHERE contract_id = ? AND work_date = ?",
            { contract_id, date });
        SyncAction action = sync_action(result, existing);
        if (action == SyncAction::Skip) {
            ++counts.skipped;
            continue;
        }
        if (action == SyncAction::Protect) {
            ++counts.protected_rows;
            continue;
        }
        // One end may be empty here. Such a half-open draft is stored as it is, and
        // review_actual_work_entry refuses to confirm it until both times are filled in.
        std::string start = attendance_time_value(result.value("actualIn", ""));
        std::string end = attendance_time_value(result.value("actualOut", ""));
        int64_t break_minutes = result.value("breakMinutes", int64_t { 0 });
        int holiday = result.value("isHoliday", false) ? 1 : 0;
        std::string status = result.value("status", "");
        std::string stamp = now();
        if (action == SyncAction::Update) {
            // Memo, approval status, confirmation time and creation time are left out of the
            // update, so a memo the owner saved on a draft survives a later synchronisation.
            db.exec("UPDATE actual_work_entries SET planned_entry_id = ?, store_id = ?, worker_id = ?, start_time = ?, "
                    "end_time = ?, break_minutes = ?, is_holiday = ?, attendance_status = ?, clock_in_at = ?, "
                    "clock_out_at = ?, source = 'attendance', updated_at = ? WHERE id = ?",
                { result.value("plannedEntryId", ""), store_id, result.value("workerId", ""), start, end, break_minutes,
                    holiday, status, result.value("actualIn", ""), result.value("actualOut", ""), stamp,
                    store::row_text(existing, "id") });
            ++counts.updated;
        } else {
            // A new row starts as a draft with source 'attendance' and no confirmation time, which
            // is the state sync_action accepts for later updates.
            db.exec("INSERT INTO actual_work_entries (id, contract_id, store_id, worker_id, planned_entry_id, work_date, "
                    "start_time, end_time, break_minutes, is_holiday, attendance_status, approval_status, source, "
                    "clock_in_at, clock_out_at, memo, confirmed_at, created_at, updated_at) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'attendance', ?, ?, ?, '', ?, ?)",
                { make_id("actual"), contract_id, store_id, result.value("workerId", ""), result.value("plannedEntryId", ""),
                    date, start, end, break_minutes, holiday, status, APPROVAL_DRAFT, result.value("actualIn", ""),
                    result.value("actualOut", ""), joined_memo(result.value("statusLabel", ""), result.value("memo", "")),
                    stamp, stamp });
            ++counts.created;
        }
    }
    return counts;
}

Json list_actual_work_entries(store::Database& db, const std::string& contract_id, const std::string& month)
{
    // Checks the form before parsing: seven characters, a dash at index 4, digits elsewhere.
    // "2024-05" passes and "2024-5" fails on length; "2024-99" has the right form, so its month
    // number is left to parse_month.
    bool shape = month.size() == 7 && month[4] == '-';
    for (size_t i = 0; shape && i < month.size(); ++i)
        if (i != 4 && (month[i] < '0' || month[i] > '9'))
            shape = false;
    if (contract_id.empty() || !shape)
        throw ValidationError("계약서와 조회 월이 필요합니다.");
    MonthRange range = parse_month(month);
    // Left joins keep an entry in the list when its store, worker or contract row cannot be found;
    // the joined name is then null. Both the first and the last day of the month are included.
    return db.query("SELECT e.*, s.store_name AS store_name, w.name AS worker_name, c.title AS contract_title "
                    "FROM actual_work_entries e LEFT JOIN stores s ON s.id = e.store_id "
                    "LEFT JOIN workers w ON w.id = e.worker_id LEFT JOIN contracts c ON c.id = e.contract_id "
                    "WHERE e.contract_id = ? AND e.work_date >= ? AND e.work_date <= ? ORDER BY e.work_date",
        { contract_id, format_date(range.first), format_date(range.last) });
}

// Checks the whole body before it reads or writes the row, so a refused review changes nothing.
// The body replaces the stored values instead of merging with them: a missing break becomes 0, a
// missing holiday flag becomes 0 and a missing memo becomes empty.
Json review_actual_work_entry(store::Database& db, const Json& body)
{
    std::string id = trim(json_text(body, "id"));
    if (id.empty())
        throw ValidationError("실제 근무기록을 찾을 수 없습니다.");
    // Without an approvalStatus the review counts as a draft, which also takes back an earlier
    // confirmation.
    std::string approval = json_text(body, "approvalStatus", APPROVAL_DRAFT);
    if (approval != APPROVAL_DRAFT && approval != APPROVAL_EXCLUDED && approval != APPROVAL_CONFIRMED)
        throw ValidationError("실제 근무 확인 상태가 올바르지 않습니다.");
    std::string start = trim(json_text(body, "startTime"));
    std::string end = trim(json_text(body, "endTime"));
    // Drafts and excluded days may keep an empty time; a confirmed day needs both.
    if (approval == APPROVAL_CONFIRMED && (start.empty() || end.empty()))
        throw ValidationError("실제 근무를 확정하려면 시작·종료 시간을 모두 입력하세요.");
    // Times the owner types must read as times of day: the row is priced later.
    if (!start.empty())
        parse_time_of_day(start);
    if (!end.empty())
        parse_time_of_day(end);
    int64_t break_minutes = 0;
    if (body.contains("breakMinutes"))
        break_minutes = checked_break_minutes(json_whole_number(body["breakMinutes"], "휴게시간은 숫자로 입력하세요.").value_or(0));
    int holiday = body.contains("isHoliday") && json_truthy(body["isHoliday"]) ? 1 : 0;
    std::string memo = trim(json_text(body, "memo"));

    Json row = db.query_one("SELECT * FROM actual_work_entries WHERE id = ?", { id });
    if (row.is_null())
        throw ValidationError("실제 근무기록을 찾을 수 없습니다.");
    // Compared with the stored text, so saving a review with the same times leaves the source and
    // the attendance status alone.
    bool times_changed = start != store::row_text(row, "start_time") || end != store::row_text(row, "end_time");
    // Once set, the owner's mark stays through later reviews, because an unchanged save copies the
    // stored source. That mark is what sync_action checks to protect a draft.
    std::string source = times_changed ? OWNER_ADJUSTED : store::row_text(row, "source");
    // The attendance status needs both times as well as a change. If the owner clears one end, the
    // source is marked but the earlier status stays.
    std::string attendance_status = times_changed && !start.empty() && !end.empty()
        ? OWNER_ADJUSTED
        : store::row_text(row, "attendance_status");
    std::string stamp = now();
    // Excluding a day stamps this time just as confirming does; going back to draft clears it.
    std::string confirmed_at = approval == APPROVAL_DRAFT ? "" : stamp;
    db.exec("UPDATE actual_work_entries SET start_time = ?, end_time = ?, break_minutes = ?, is_holiday = ?, "
            "approval_status = ?, memo = ?, source = ?, attendance_status = ?, confirmed_at = ?, updated_at = ? "
            "WHERE id = ?",
        { start, end, break_minutes, holiday, approval, memo, source, attendance_status, confirmed_at, stamp, id });
    return db.query_one("SELECT * FROM actual_work_entries WHERE id = ?", { id });
}

int64_t result_planned_minutes(const Json& result)
{
    std::string start = result.value("plannedStart", "");
    std::string end = result.value("plannedEnd", "");
    if (start.empty() || end.empty())
        return 0;
    // With 09:00 to 18:00 and a 60-minute break this gives 540 - 60 = 480. The floor of 0 covers a
    // break longer than the shift.
    return std::max<int64_t>(0, minutes_between(start, end) - result.value("breakMinutes", int64_t { 0 }));
}

int64_t result_actual_minutes(const Json& result)
{
    std::string in = result.value("actualIn", "");
    std::string out = result.value("actualOut", "");
    if (in.empty() || out.empty())
        return 0;
    // Seconds count until the span is complete: 09:00:30 to 18:00:10 is 32380 seconds, so 539
    // whole minutes, and 479 after a 60-minute break. A clock-out before the clock-in gives a
    // negative span, which ends as 0.
    int64_t span = floor_span_minutes(parse_kst_datetime(in), parse_kst_datetime(out));
    return std::max<int64_t>(0, span - result.value("breakMinutes", int64_t { 0 }));
}

Json worker_hours_payload(store::Database& db, const Json& user, const std::string& month)
{
    attendance_month_bounds(month);
    std::string worker_id = store::row_text(user, "worker_id");
    std::vector<Json> records;
    for (const Json& store_row : user_accessible_stores(db, user)) {
        std::string store_name = store::row_text(store_row, "store_name");
        // No contract is passed, so the results cover the store and not just this worker.
        for (Json& result : build_attendance_results(db, store::row_text(store_row, "id"), month)) {
            // This test keeps co-workers' hours out of the worker's reply; dropping it would show
            // them.
            if (result.value("workerId", "") != worker_id)
                continue;
            result["storeName"] = store_name;
            result["plannedMinutes"] = result_planned_minutes(result);
            result["actualMinutes"] = result_actual_minutes(result);
            records.push_back(std::move(result));
        }
    }
    std::stable_sort(records.begin(), records.end(), [](const Json& a, const Json& b) {
        auto key = [](const Json& r) {
            return std::make_tuple(r.value("workDate", ""), r.value("storeName", ""), r.value("plannedStart", ""));
        };
        // The swapped arguments make the order descending by date, then store name, then planned
        // start. Equal keys keep the order in which they were collected, since the sort is stable.
        return key(b) < key(a);
    });
    int64_t scheduled_days = 0, scheduled_minutes = 0, completed_days = 0, actual_minutes = 0;
    Json list = Json::array();
    for (Json& record : records) {
        // Counts records and not calendar dates, so two planned shifts on one day add 2.
        if (!record.value("plannedStart", "").empty())
            ++scheduled_days;
        scheduled_minutes += record.value("plannedMinutes", int64_t { 0 });
        // A record with one clock time still missing adds to neither the completed days nor the
        // actual minutes, though it stays in the list.
        if (!record.value("actualIn", "").empty() && !record.value("actualOut", "").empty()) {
            ++completed_days;
            actual_minutes += record.value("actualMinutes", int64_t { 0 });
        }
        // The record is moved out here, so anything the summary reads from it must be read before
        // this line.
        list.push_back(std::move(record));
    }
    return Json {
        { "user", public_user(user) },
        { "month", month },
        { "summary",
            { { "scheduledDays", scheduled_days }, { "scheduledMinutes", scheduled_minutes },
                { "completedDays", completed_days }, { "actualMinutes", actual_minutes } } },
        { "records", list },
    };
}

}
