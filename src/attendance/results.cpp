// Attendance results; see results.h.
#include "attendance/results.h"

#include "attendance/actual_work.h"
#include "attendance/rules.h"
#include "common/calendar.h"
#include "common/errors.h"
#include "common/text.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace tolva::attendance {

namespace {

using std::chrono::duration_cast;
using std::chrono::minutes;
using std::chrono::seconds;

// One row of the status table. The views point at string literals, which live for the whole
// program, so nothing is copied until a lookup returns a std::string.
struct StatusInfo {
    std::string_view code;
    std::string_view label;
    std::string_view tone;
};

// Both lookups below scan this table from the top. A status code added to results.h needs a row
// here too; without one its label is the bare code and its tone is "danger".
constexpr StatusInfo STATUSES[] = {
    { ATTENDANCE_SCHEDULED, "근무 예정", "info" },
    { ATTENDANCE_NORMAL, "정상", "ok" },
    { ATTENDANCE_LATE, "지각", "warn" },
    { ATTENDANCE_EARLY_LEAVE, "조퇴", "warn" },
    { ATTENDANCE_LATE_EARLY_LEAVE, "지각/조퇴", "warn" },
    { ATTENDANCE_OVERTIME_CANDIDATE, "연장 후보", "info" },
    { ATTENDANCE_ABSENT, "미출근", "danger" },
    { ATTENDANCE_MISSING_CLOCK_IN, "출근 미기록", "warn" },
    { ATTENDANCE_MISSING_CLOCK_OUT, "퇴근 미기록", "warn" },
    { ATTENDANCE_SUBSTITUTE_CANDIDATE, "대타근무 후보", "info" },
    { ATTENDANCE_EXTRA_CANDIDATE, "추가근무 후보", "info" },
    { ATTENDANCE_ABNORMAL, "비정상 사유", "warn" },
};

// Joined to the memo of a scheduled day whose times come from an owner-adjusted row, so a reader
// of the result can tell them from clock records.
constexpr const char* OWNER_ADJUSTED_NOTE = "대표자가 실제 근무시간을 보완함";

// Whole minutes from a to b, rounded down (towards the past for negative spans).
int64_t floor_minutes(clock::TimePoint a, clock::TimePoint b)
{
    int64_t secs = duration_cast<seconds>(b - a).count();
    int64_t whole = secs / 60;
    // Integer division cuts towards zero, so a negative span with a remainder needs one more step
    // down. For -90 seconds, -90 / 60 gives -1 and the remainder makes it -2; for +90 the result
    // stays 1.
    if (secs % 60 != 0 && secs < 0)
        --whole;
    return whole;
}

// Gives the part past the grace, not the whole delay: 9 minutes with a grace of 5 gives 4. A value
// within the grace, or a negative one (early arrival, for instance), gives 0.
int64_t beyond_grace(int64_t minutes_value, int64_t grace) { return std::max<int64_t>(0, minutes_value - grace); }

// The clock records of one worker on one work date, in time order.
struct LogGroup {
    // worker_id and work_date together are the key that compose_grouped_results matches against
    // work entries.
    std::string worker_id;
    std::string worker_name;
    std::string work_date;
    std::string contract_id; // of its first record
    // Empty when the day has no clock-in, which the judgement tells apart from a late one.
    std::optional<clock::TimePoint> first_in;
    // The stored text of the record behind first_in, passed on to the result as it was written
    // rather than formatted again. last_out_text works the same way.
    std::string first_in_text;
    std::optional<clock::TimePoint> last_out;
    std::string last_out_text;
    // The first non-empty reason among the day's records, whether it came with a clock-in or a
    // clock-out.
    std::string reason_type;
    // The trimmed memos of the day's records in row order, joined by " / ".
    std::string memo;
};

std::string join_memo(const std::string& a, const std::string& b)
{
    // The separator goes in only between two non-empty texts, so records without a memo leave no
    // stray " / ".
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return a + " / " + b;
}

// Folds the rows into one group per worker and work date. The rows should come ordered by
// recorded_at: the contract, the name, the reason and the order of memos depend on which row is
// seen first, while first_in and last_out are found by comparing moments.
std::vector<LogGroup> group_logs(const Json& logs)
{
    std::vector<LogGroup> groups;
    // Maps a key to a position in the vector, not to a pointer, because push_back may move the
    // groups. The vector itself keeps the order of first records, in which unscheduled days are
    // later reported.
    std::map<std::pair<std::string, std::string>, size_t> index;
    for (const Json& log : logs) {
        auto key = std::make_pair(store::row_text(log, "worker_id"), store::row_text(log, "work_date"));
        auto found = index.find(key);
        if (found == index.end()) {
            found = index.emplace(key, groups.size()).first;
            LogGroup group;
            group.worker_id = key.first;
            group.work_date = key.second;
            group.worker_name = store::row_text(log, "worker_name");
            group.contract_id = store::row_text(log, "contract_id");
            groups.push_back(std::move(group));
        }
        // Taken after the possible push_back, so the reference holds for the rest of this turn of
        // the loop.
        LogGroup& group = groups[found->second];
        std::string action = store::row_text(log, "action");
        std::string at = store::row_text(log, "recorded_at");
        if (action == CLOCK_IN) {
            // An unreadable time throws ValidationError here and ends the whole read, not just
            // this row.
            clock::TimePoint moment = parse_kst_datetime(at);
            // Strictly earlier, so of two clock-ins at the same moment the one seen first keeps
            // its text. With clock-ins at 09:02 and 13:00 the group keeps 09:02.
            if (!group.first_in || moment < *group.first_in) {
                group.first_in = moment;
                group.first_in_text = at;
            }
        } else if (action == CLOCK_OUT) {
            clock::TimePoint moment = parse_kst_datetime(at);
            // Not earlier, so of two clock-outs at the same moment the one seen last wins. With
            // clock-outs at 12:00 and 18:05 the group keeps 18:05.
            if (!group.last_out || moment >= *group.last_out) {
                group.last_out = moment;
                group.last_out_text = at;
            }
        }
        std::string reason = store::row_text(log, "reason_type");
        if (group.reason_type.empty() && !reason.empty())
            group.reason_type = reason;
        // Reason and memo are gathered whatever the action is, so a record that is neither a
        // clock-in nor a clock-out still adds these two.
        group.memo = join_memo(group.memo, trim(store::row_text(log, "memo")));
    }
    return groups;
}

Json base_result(const std::string& work_date, const std::string& worker_id, const std::string& worker_name,
    const std::string& contract_id)
{
    // Members appended in order: set by name, each would search those before it, and a big
    // store's month holds tens of thousands of results. Room for the twenty here and the two
    // that come later (manualAdjusted of a scheduled day, weeklyHoliday): one more would double
    // every row's members.
    Json result = Json::object();
    // The object's own container, reached directly so that room can be reserved and members
    // appended without a search.
    auto& members = result.get_ref<Json::object_t&>();
    members.reserve(22);
    // Appending this way skips the check for a key already present, so the keys listed below must
    // differ from one another. Later writes through result["..."] find these members and overwrite
    // them; a key not listed here is added at the end.
    auto add = [&](const char* key, Json value) { members.Container::emplace_back(key, std::move(value)); };
    add("workDate", work_date);
    add("workerId", worker_id);
    add("workerName", worker_name);
    add("contractId", contract_id);
    add("plannedEntryId", "");
    add("plannedStart", "");
    add("plannedEnd", "");
    add("breakMinutes", 0);
    add("isHoliday", false);
    add("actualIn", "");
    add("actualOut", "");
    add("status", "");
    add("statusLabel", "");
    add("tone", "");
    add("lateMinutes", 0);
    add("earlyLeaveMinutes", 0);
    add("overtimeMinutes", 0);
    add("reasonType", "");
    add("reasonLabel", "");
    add("memo", "");
    return result;
}

// Sets the code, its label and its tone together so that the three cannot drift apart in a result.
void set_status(Json& result, const std::string& status)
{
    result["status"] = status;
    result["statusLabel"] = attendance_status_label(status);
    result["tone"] = attendance_status_tone(status);
}

}

std::string attendance_status_label(std::string_view status)
{
    for (const auto& info : STATUSES)
        if (info.code == status)
            return std::string(info.label);
    // An unknown code is shown as itself rather than as an empty label.
    return std::string(status);
}

std::string attendance_status_tone(std::string_view status)
{
    for (const auto& info : STATUSES)
        if (info.code == status)
            return std::string(info.tone);
    return "danger";
}

clock::TimePoint parse_kst_datetime(const std::string& text)
{
    auto moment = clock::parse_moment(text);
    // The error carries the stored text, so the record that cannot be read can be found.
    if (!moment)
        throw ValidationError("저장된 출퇴근 시각을 읽을 수 없습니다: " + text);
    return *moment;
}

PlannedTimes scheduled_datetimes(const std::string& date, const std::string& start, const std::string& end)
{
    Date day = parse_date(date);
    int start_minute = parse_time_of_day(start);
    int end_minute = parse_time_of_day(end);
    // Midnight of the day in Korea is 15:00 UTC of the day before.
    auto midnight = clock::TimePoint(std::chrono::seconds(day_number(day) * 86400 - 9 * 3600));
    // Both times are counted in minutes from the same midnight of `date`, and work_date stays the
    // day on which the shift starts.
    PlannedTimes planned;
    planned.start = midnight + minutes(start_minute);
    planned.end = midnight + minutes(end_minute);
    // For 22:00 to 06:00 the minutes are 1320 and 360, so the end gains 1440 and lies at 1800,
    // 06:00 of the next day. Equal times give a shift of 24 hours, not an empty one.
    if (planned.end <= planned.start)
        planned.end += minutes(24 * 60);
    return planned;
}

int64_t overlap_minutes(clock::TimePoint start_a, clock::TimePoint end_a, clock::TimePoint start_b,
    clock::TimePoint end_b)
{
    // The shared part runs from the later start to the earlier end: 09:00-13:00 and 12:30-18:00
    // share 12:30-13:00, which is 30. Intervals that only touch give 0, and so does a shared part
    // shorter than a minute.
    clock::TimePoint start = std::max(start_a, start_b);
    clock::TimePoint end = std::min(end_a, end_b);
    if (end <= start)
        return 0;
    return floor_minutes(start, end);
}

DayJudgement judge_scheduled_day(const PlannedTimes& planned, const std::optional<clock::TimePoint>& actual_in,
    const std::optional<clock::TimePoint>& actual_out, clock::TimePoint now)
{
    // The minutes are worked out before the status and apart from it. A day without a clock-out
    // can therefore still carry late minutes, and a late day can carry overtime minutes although
    // its status names only the lateness.
    DayJudgement judgement;
    // With a planned start of 09:00 and a clock-in at 09:07:30, the span rounds down to 7 and the
    // grace of 5 leaves 2. A clock-in at 09:05:59 still counts as on time.
    if (actual_in)
        judgement.late_minutes = beyond_grace(floor_minutes(planned.start, *actual_in), START_GRACE_MINUTES);
    if (actual_out) {
        // The two spans are opposite in sign, so at most one of them is above 0. For a planned end
        // of 18:00, leaving at 17:50 gives 10 - 5 = 5 early minutes, and leaving at 18:25 gives 25
        // - 10 = 15 overtime minutes.
        judgement.early_leave_minutes = beyond_grace(floor_minutes(*actual_out, planned.end), END_GRACE_MINUTES);
        judgement.overtime_minutes = beyond_grace(floor_minutes(planned.end, *actual_out), OVERTIME_GRACE_MINUTES);
    }
    // The order of the cases decides the status. Missing records come first, because lateness and
    // early leave can be compared only when both moments exist; overtime counts only when neither
    // lateness nor early leave was found. A day without records stays scheduled while its start is
    // still ahead of `now`, and is absent from the moment of the start on.
    if (!actual_in && !actual_out)
        judgement.status = planned.start > now ? ATTENDANCE_SCHEDULED : ATTENDANCE_ABSENT;
    else if (!actual_in)
        judgement.status = ATTENDANCE_MISSING_CLOCK_IN;
    else if (!actual_out)
        judgement.status = ATTENDANCE_MISSING_CLOCK_OUT;
    else if (judgement.late_minutes > 0 && judgement.early_leave_minutes > 0)
        judgement.status = ATTENDANCE_LATE_EARLY_LEAVE;
    else if (judgement.late_minutes > 0)
        judgement.status = ATTENDANCE_LATE;
    else if (judgement.early_leave_minutes > 0)
        judgement.status = ATTENDANCE_EARLY_LEAVE;
    else if (judgement.overtime_minutes > 0)
        judgement.status = ATTENDANCE_OVERTIME_CANDIDATE;
    else
        judgement.status = ATTENDANCE_NORMAL;
    return judgement;
}

std::string judge_unscheduled_day(const std::string& reason_type, bool overlaps_schedule)
{
    // A reason chosen for the record outweighs the overlap, so a substitute reason stands even
    // when no shift was running.
    if (reason_type == REASON_SUBSTITUTE)
        return ATTENDANCE_SUBSTITUTE_CANDIDATE;
    if (reason_type == REASON_EXTRA)
        return ATTENDANCE_EXTRA_CANDIDATE;
    // A late-clock reason shares the abnormal status; the two stay distinguishable by the result's
    // reasonType.
    if (reason_type == REASON_ABNORMAL || reason_type == REASON_LATE_CLOCK)
        return ATTENDANCE_ABNORMAL;
    // Reached with an empty reason or one not named above, where the overlap is the only hint
    // left.
    return overlaps_schedule ? ATTENDANCE_SUBSTITUTE_CANDIDATE : ATTENDANCE_EXTRA_CANDIDATE;
}

// compose_attendance_results from the clock records already grouped, which hold all that is read
// of the records themselves.
Json compose_grouped_results(const Json& entries, const std::vector<LogGroup>& groups, const Json& actuals,
    clock::TimePoint now)
{
    // Holds pointers into `groups`, which must stay unchanged while this function runs.
    std::map<std::pair<std::string, std::string>, const LogGroup*> group_of;
    for (const LogGroup& group : groups)
        group_of[{ group.worker_id, group.work_date }] = &group;

    std::map<std::pair<std::string, std::string>, const Json*> adjusted_of;
    for (const Json& actual : actuals) {
        // Tested here as well as in the query of build_attendance_results, because
        // compose_attendance_results accepts rows of any source.
        if (store::row_text(actual, "source") != OWNER_ADJUSTED)
            continue;
        // Both times are needed to replace the clock records; with one missing, the day is judged
        // by its records.
        if (store::row_text(actual, "start_time").empty() || store::row_text(actual, "end_time").empty())
            continue;
        // Points into `actuals`. If two adjusted rows share a worker and date, the later row
        // replaces the earlier.
        adjusted_of[{ store::row_text(actual, "worker_id"), store::row_text(actual, "work_date") }] = &actual;
    }

    Json results = Json::array();
    std::map<std::pair<std::string, std::string>, bool> scheduled_days; // worker and date with an entry
    // Keyed by date alone, because the overlap test for unscheduled days looks at other workers'
    // shifts.
    std::map<std::string, std::vector<PlannedTimes>> planned_on;         // every scheduled shift per date
    for (const Json& entry : entries) {
        std::string date = store::row_text(entry, "work_date");
        std::string worker_id = store::row_text(entry, "worker_id");
        std::string start = store::row_text(entry, "start_time");
        std::string end = store::row_text(entry, "end_time");
        PlannedTimes planned = scheduled_datetimes(date, start, end);
        // Marks the day as handled, so the second pass does not report its clock records again as
        // unscheduled work.
        scheduled_days[{ worker_id, date }] = true;
        planned_on[date].push_back(planned);

        Json result = base_result(date, worker_id, store::row_text(entry, "worker_name"),
            store::row_text(entry, "contract_id"));
        result["plannedEntryId"] = store::row_text(entry, "id");
        result["plannedStart"] = start;
        result["plannedEnd"] = end;
        result["breakMinutes"] = store::row_int(entry, "break_minutes", 0);
        result["isHoliday"] = store::row_int(entry, "is_holiday", 0) == 1;

        std::optional<clock::TimePoint> actual_in, actual_out;
        std::string memo;
        // No group means no records that day: both moments stay empty and base_result's empty
        // texts remain.
        auto group = group_of.find({ worker_id, date });
        if (group != group_of.end()) {
            const LogGroup& g = *group->second;
            actual_in = g.first_in;
            actual_out = g.last_out;
            result["actualIn"] = g.first_in_text;
            result["actualOut"] = g.last_out_text;
            result["reasonType"] = g.reason_type;
            result["reasonLabel"] = attendance_reason_label(g.reason_type);
            memo = g.memo;
        }
        bool adjusted = false;
        auto owner = adjusted_of.find({ worker_id, date });
        // The owner's times replace both recorded moments, even when the records were complete,
        // while the reason and the recorded memos stay. They are read like a planned shift, so an
        // end not after the start falls on the next day.
        if (owner != adjusted_of.end()) {
            PlannedTimes times = scheduled_datetimes(date, store::row_text(*owner->second, "start_time"),
                store::row_text(*owner->second, "end_time"));
            actual_in = times.start;
            actual_out = times.end;
            // The shown texts are replaced together with the moments, so what is displayed matches
            // what is judged.
            result["actualIn"] = clock::kst_iso(times.start);
            result["actualOut"] = clock::kst_iso(times.end);
            memo = join_memo(memo, OWNER_ADJUSTED_NOTE);
            adjusted = true;
        }
        // Comes after the adjustment, so the status and minutes follow the owner's times where
        // there are any.
        DayJudgement judgement = judge_scheduled_day(planned, actual_in, actual_out, now);
        set_status(result, judgement.status);
        result["lateMinutes"] = judgement.late_minutes;
        result["earlyLeaveMinutes"] = judgement.early_leave_minutes;
        result["overtimeMinutes"] = judgement.overtime_minutes;
        result["memo"] = memo;
        // Appended as a new member, since base_result does not list it. Results of unscheduled
        // days do not carry it.
        result["manualAdjusted"] = adjusted;
        results.push_back(std::move(result));
    }

    // The second pass covers the groups that no entry claimed. It needs scheduled_days and
    // planned_on complete, so it cannot be merged into the loop above.
    for (const LogGroup& group : groups) {
        if (scheduled_days.count({ group.worker_id, group.work_date }))
            continue;
        // Such a group came from records of other actions only. Skipping it also guarantees that
        // one of the two moments exists for the lines below.
        if (!group.first_in && !group.last_out)
            continue;
        clock::TimePoint from = group.first_in ? *group.first_in : *group.last_out;
        clock::TimePoint to = group.last_out ? *group.last_out : *group.first_in;
        // A lone clock-in at 14:00 gives 14:00-14:00, which overlaps nothing. Stretched to 14:01,
        // it shares 1 minute with a shift of 12:00-18:00 and so meets the test below.
        if (to <= from)
            to = from + minutes(1);
        bool overlaps = false;
        // This worker has no entry on the date, or the group would have been skipped, so the
        // shifts found here belong to others.
        auto shifts = planned_on.find(group.work_date);
        if (shifts != planned_on.end())
            for (const PlannedTimes& shift : shifts->second)
                if (overlap_minutes(from, to, shift.start, shift.end) >= 1)
                    overlaps = true;

        // The planned fields stay empty and the minutes 0, since there is no plan to measure
        // against. The empty plannedStart puts the row before scheduled ones of the same date and
        // name in month_results.
        Json result = base_result(group.work_date, group.worker_id, group.worker_name, group.contract_id);
        result["actualIn"] = group.first_in_text;
        result["actualOut"] = group.last_out_text;
        set_status(result, judge_unscheduled_day(group.reason_type, overlaps));
        result["reasonType"] = group.reason_type;
        result["reasonLabel"] = attendance_reason_label(group.reason_type);
        result["memo"] = group.memo;
        results.push_back(std::move(result));
    }
    return results;
}

Json compose_attendance_results(const Json& entries, const Json& logs, const Json& actuals, clock::TimePoint now)
{
    return compose_grouped_results(entries, group_logs(logs), actuals, now);
}

namespace {

// Gives a view into the row's own string, good only while the row is neither changed nor
// destroyed. A missing or non-text member reads as empty and sorts first.
std::string_view sort_key_text(const Json& row, const char* key)
{
    auto it = row.find(key);
    if (it == row.end() || !it->is_string())
        return {};
    return it->get_ref<const std::string&>();
}

}

Json month_results(Json&& results, const std::string& first, const std::string& last)
{
    // The keys are read once per row and the rows sorted as positions: a month of a big store
    // holds tens of thousands of results.
    struct Kept {
        std::string_view date, name, start;
        size_t position;
    };
    std::vector<Kept> kept;
    kept.reserve(results.size());
    for (size_t i = 0; i < results.size(); ++i) {
        const Json& result = results[i];
        std::string_view date = sort_key_text(result, "workDate");
        // Dates written YYYY-MM-DD order as text just as they do as dates, so no parsing is
        // needed. A row without a date compares below `first` and is dropped.
        if (date >= first && date <= last)
            kept.push_back({ date, sort_key_text(result, "workerName"), sort_key_text(result, "plannedStart"), i });
    }
    // Stable, so rows with equal date, name and start keep the order in which they were composed.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        return std::tie(a.date, a.name, a.start) < std::tie(b.date, b.name, b.start);
    });
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(kept.size());
    // The rows are moved out only after the sort, because the keys are views into them. Each
    // position was kept once, so no row is moved twice.
    for (const Kept& k : kept)
        out.push_back(std::move(results[k.position]));
    return out;
}

Json month_results(const Json& results, const std::string& first, const std::string& last)
{
    // The temporary copy selects the overload that takes the rows over and leaves the caller's
    // rows untouched. Passing `results` itself would call this same function without end.
    return month_results(Json(results), first, last);
}

MonthBounds attendance_month_bounds(const std::string& month)
{
    // The length is tested first, so month[4] is read only when it exists.
    bool shape = month.size() == 7 && month[4] == '-';
    for (size_t i = 0; shape && i < month.size(); ++i)
        if (i != 4 && (month[i] < '0' || month[i] > '9'))
            shape = false;
    if (!shape)
        throw ValidationError("조회할 월을 선택하세요.");
    // The loop has proven both characters to be digits, so stoi cannot fail here. "2024-13" passes
    // the shape test and is refused by the range test that follows.
    int number = std::stoi(month.substr(5, 2));
    if (number < 1 || number > 12)
        throw ValidationError("조회 월이 올바르지 않습니다.");
    MonthRange range = parse_month(month);
    return { format_date(range.first), format_date(range.last) };
}

Json build_attendance_results(store::Database& db, const std::string& store_id, const std::string& month,
    const std::string& contract_id, const WeekAnnotator& annotate)
{
    if (store_id.empty())
        throw ValidationError("매장을 선택하세요.");
    MonthBounds bounds = attendance_month_bounds(month);
    // Whole weeks around the month, so the weekly judgement sees complete weeks.
    std::string from = format_date(week_monday(parse_date(bounds.first)));
    // For 2024-05 the range runs from Monday 2024-04-29 to Sunday 2024-06-02, as the month starts
    // on a Wednesday and ends on a Friday.
    std::string to = format_date(add_days(week_monday(parse_date(bounds.last)), 6));

    // Fixed SQL text with a placeholder; the contract itself is bound as a parameter. The three
    // queries below share it, so each must name its main table `e`.
    std::string contract_filter = contract_id.empty() ? "" : " AND e.contract_id = ?";
    store::Params params { store_id, from, to };
    // The filter stands last in the WHERE clause, so its value must be the last parameter.
    if (!contract_id.empty())
        params.push_back(contract_id);
    // Only the columns the results read: a big store's month is hundreds of thousands of rows.
    Json entries = db.query("SELECT e.id, e.contract_id, e.worker_id, e.work_date, e.start_time, e.end_time, "
                            "e.break_minutes, e.is_holiday, w.name AS worker_name FROM work_entries e "
                            "LEFT JOIN workers w ON w.id = e.worker_id "
                            "WHERE e.store_id = ? AND e.work_date >= ? AND e.work_date <= ?"
            + contract_filter + " ORDER BY e.work_date, e.start_time, w.name",
        params);
    // rowid settles records of the same moment, which makes the order group_logs depends on
    // repeatable.
    Json logs = db.query("SELECT e.contract_id, e.worker_id, e.work_date, e.action, e.recorded_at, e.reason_type, "
                         "e.memo, w.name AS worker_name FROM attendance_logs e "
                         "LEFT JOIN workers w ON w.id = e.worker_id "
                         "WHERE e.store_id = ? AND e.work_date >= ? AND e.work_date <= ?"
            + contract_filter + " ORDER BY e.recorded_at, e.rowid",
        params);
    // The clock records are grouped by worker and day at once and go before the results are
    // made: they are the most rows of a big store's month, and a group holds all that is read
    // of them.
    std::vector<LogGroup> groups = group_logs(logs);
    // The groups own copies of their texts, so the rows can be released here.
    logs = Json();
    // Of the actual work, the results read only the owner's adjusted days.
    store::Params adjusted_params { store_id, from, to, OWNER_ADJUSTED };
    // Goes after OWNER_ADJUSTED, because the source placeholder stands before the contract filter.
    if (!contract_id.empty())
        adjusted_params.push_back(contract_id);
    Json actuals = db.query("SELECT e.worker_id, e.work_date, e.start_time, e.end_time, e.source "
                            "FROM actual_work_entries e "
                            "WHERE e.store_id = ? AND e.work_date >= ? AND e.work_date <= ? AND e.source = ?"
            + contract_filter,
        adjusted_params);

    // The clock is read once, so all days of the answer are judged against the same moment.
    Json results = compose_grouped_results(entries, groups, actuals, clock::current());
    // The results hold copies of what they need: the rows go before the weekly judgement and
    // the sort, which for a big store's month would otherwise hold both at once.
    entries = Json();
    groups = {};
    actuals = Json();
    // An empty function tests false and is skipped. The annotator must run before month_results,
    // which drops the days of the bordering weeks.
    if (annotate)
        annotate(results);
    // Hands the rows over instead of copying them; `results` must not be read after this.
    return month_results(std::move(results), bounds.first, bounds.last);
}

Json latest_attendance_logs(store::Database& db, const std::string& store_id)
{
    // Left joins keep a record in the list when its worker, store or contract row is not found;
    // the joined names are then null. A record with an empty contract_id matches no contract.
    std::string sql = "SELECT a.*, w.name AS worker_name, s.store_name AS store_name, c.title AS contract_title "
                      "FROM attendance_logs a LEFT JOIN workers w ON w.id = a.worker_id "
                      "LEFT JOIN stores s ON s.id = a.store_id "
                      "LEFT JOIN contracts c ON c.id = a.contract_id AND a.contract_id <> '' ";
    store::Params params;
    if (!store_id.empty()) {
        sql += "WHERE a.store_id = ? ";
        params.push_back(store_id);
    }
    // rowid orders records of the same moment, so the later inserted one normally comes first and
    // the cut at 20 is repeatable.
    sql += "ORDER BY a.recorded_at DESC, a.rowid DESC LIMIT 20";
    return db.query(sql, params);
}

}
