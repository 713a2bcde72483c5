// Attendance rules; see rules.h.
#include "attendance/rules.h"

#include "common/calendar.h"
#include "common/settings.h"
#include "store/db.h"

#include <algorithm>
#include <map>

namespace tolva::attendance {

// Turns attendance records into what the counter shows and the day they count for. counter_board
// groups the day's logs by worker, passes each scheduled worker's actions to board_state, and
// names workers without an entry through attendance_reason_label. shift_work_date separately picks
// the day a record belongs to. Results depend only on the arguments and constants, so callers
// fetch the rows and the time first.
bool is_attendance_action(const std::string& action) { return action == CLOCK_IN || action == CLOCK_OUT; }

std::string attendance_reason_label(const std::string& reason_type)
{
    static const std::map<std::string, std::string> LABELS = {
        { REASON_SUBSTITUTE, "대타근무" },
        { REASON_EXTRA, "추가근무" },
        { REASON_LATE_CLOCK, "미기록/늦은 기록" },
        { REASON_ABNORMAL, "비정상 사유" },
        { TEMPORARY_LOGIN_REASON, "휴대폰 불가·사장님 대체 기록" },
    };
    auto it = LABELS.find(reason_type);
    // counter_board relies on the empty text for an unknown reason to choose its own fallback
    // wording.
    return it == LABELS.end() ? "" : it->second;
}

clock::TimePoint attendance_session_end(clock::TimePoint expires_at, clock::TimePoint created_at)
{
    using std::chrono::floor;
    using std::chrono::seconds;
    // Both moments are cut to whole seconds before the comparison: a code created at 10:00:05.9
    // counts its lifetime from 10:00:05.
    clock::TimePoint by_expiry = floor<seconds>(expires_at);
    clock::TimePoint by_creation = floor<seconds>(created_at) + seconds(ATTENDANCE_QR_VALID_SECONDS);
    return std::min(by_expiry, by_creation);
}

std::string location_text(const Json& value)
{
    if (value.is_null())
        return "";
    if (value.is_string())
        return value.get<std::string>();
    return value.dump();
}

Json board_state(const Json& actions)
{
    // Only the presence of each action counts, not its order or number; a clock-out without a
    // clock-in still reads as 미출근.
    bool in = false, out = false;
    for (const Json& action : actions) {
        in = in || action == CLOCK_IN;
        out = out || action == CLOCK_OUT;
    }
    if (in && out)
        return Json { { "status", "퇴근완료" }, { "tone", "ok" } };
    if (in)
        return Json { { "status", "출근중" }, { "tone", "info" } };
    return Json { { "status", "미출근" }, { "tone", "warn" } };
}

namespace {

struct WorkerLogs {
    std::string name;
    Json actions = Json::array();
    std::string first_reason; // the first non-empty reason type of the day
};

// A missing key, a null or a non-string value reads as "", so an incomplete row doesn't throw
// here.
std::string text_of(const Json& row, const char* key)
{
    auto it = row.find(key);
    return it != row.end() && it->is_string() ? it->get<std::string>() : "";
}

}

Json counter_board(const Json& entries, const Json& logs)
{
    // by_worker iterates by worker id, so the order of first appearance has to be kept separately
    // for the extras.
    std::vector<std::string> order; // workers in the order of their first log
    std::map<std::string, WorkerLogs> by_worker;
    for (const Json& log : logs) {
        std::string worker_id = text_of(log, "worker_id");
        // try_emplace inserts only on a worker's first log; later logs add to the same record and
        // keep the first name.
        auto [it, fresh] = by_worker.try_emplace(worker_id);
        if (fresh) {
            order.push_back(worker_id);
            it->second.name = text_of(log, "worker_name");
        }
        it->second.actions.push_back(text_of(log, "action"));
        std::string reason = text_of(log, "reason_type");
        if (it->second.first_reason.empty() && !reason.empty())
            it->second.first_reason = reason;
    }

    Json scheduled = Json::array();
    std::map<std::string, bool> has_entry;
    for (const Json& entry : entries) {
        std::string worker_id = text_of(entry, "worker_id");
        has_entry[worker_id] = true;
        auto found = by_worker.find(worker_id);
        // A scheduled worker without logs gets an empty action list, hence 미출근. A worker with two
        // entries gets two rows with the same state.
        Json state = board_state(found == by_worker.end() ? Json::array() : found->second.actions);
        Json item = Json::object();
        item["workerId"] = worker_id;
        item["workerName"] = text_of(entry, "worker_name");
        item["start"] = text_of(entry, "start_time");
        item["end"] = text_of(entry, "end_time");
        item["breakMinutes"] = entry.value("break_minutes", Json(0));
        item["status"] = state["status"];
        item["tone"] = state["tone"];
        scheduled.push_back(item);
    }

    Json extras = Json::array();
    for (const std::string& worker_id : order) {
        if (has_entry.count(worker_id))
            continue;
        // Every id in order was put into by_worker with it, so this lookup never inserts.
        const WorkerLogs& worker = by_worker[worker_id];
        std::string label = attendance_reason_label(worker.first_reason);
        Json item = Json::object();
        item["workerId"] = worker_id;
        item["workerName"] = worker.name;
        item["status"] = label.empty() ? "예정 외 출근" : label;
        item["tone"] = "info";
        extras.push_back(item);
    }
    return Json { { "scheduled", scheduled }, { "extras", extras } };
}

std::string shift_work_date(const std::string& action, const std::string& recorded_at, const Json& previous_logs,
    const Json& previous_entries, bool clocked_in_today)
{
    const std::string today = recorded_at.substr(0, 10);
    const auto date = try_parse_date(today);
    // The length check guards the substr below: HH:MM occupies characters 11 to 15, so 16
    // characters are needed.
    if (!date || recorded_at.size() < 16)
        return today;
    const std::string yesterday = format_date(add_days(*date, -1));
    const int minute_of_day = parse_time_of_day(recorded_at.substr(11, 5));
    std::string last_action;
    bool clocked_in_yesterday = false;
    for (const Json& log : previous_logs) {
        // Overwritten on each pass, so after the loop it holds the action of the latest log; this
        // depends on the logs being in time order.
        last_action = store::row_text(log, "action");
        clocked_in_yesterday = clocked_in_yesterday || last_action == CLOCK_IN;
    }
    // A clock-out at 02:10 is minute 130, below 720, so it closes yesterday's open shift; at 12:00
    // or later it stays with today.
    if (action == CLOCK_OUT)
        return minute_of_day < 12 * 60 && last_action == CLOCK_IN && !clocked_in_today ? yesterday : today;
    if (action == CLOCK_IN && !clocked_in_yesterday) {
        for (const Json& entry : previous_entries) {
            std::string start = store::row_text(entry, "start_time"), end = store::row_text(entry, "end_time");
            if (start.empty() || end.empty())
                continue;
            int from = parse_time_of_day(start), to = parse_time_of_day(end);
            // For a 22:00–06:00 shift, to is 360 and from 1320: a clock-in at 00:20 (minute 20)
            // goes to yesterday, one at 06:00 (minute 360) to today.
            if (to <= from && minute_of_day < to)
                return yesterday;
        }
    }
    return today;
}

}
