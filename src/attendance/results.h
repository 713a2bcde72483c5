// Attendance results: what was planned against what was recorded. One result per scheduled
// work entry of a store month, judged against the worker's clock records of that day with fixed
// grace times, and one result per day a worker recorded without being scheduled (a possible
// substitute or extra shift). Results are computed on every read and never stored.
#pragma once

#include "common/clock.h"
#include "common/json.h"
#include "store/db.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolva::attendance {

inline constexpr int64_t START_GRACE_MINUTES = 5;
inline constexpr int64_t END_GRACE_MINUTES = 5;
inline constexpr int64_t OVERTIME_GRACE_MINUTES = 10;

// The status of an attendance result: a scheduled day as judged against its clock records, or
// a recorded day without a schedule (a substitute or extra candidate, or an abnormal reason).
inline constexpr const char* ATTENDANCE_SCHEDULED = "scheduled";
inline constexpr const char* ATTENDANCE_NORMAL = "normal";
inline constexpr const char* ATTENDANCE_LATE = "late";
inline constexpr const char* ATTENDANCE_EARLY_LEAVE = "early_leave";
inline constexpr const char* ATTENDANCE_LATE_EARLY_LEAVE = "late_early_leave";
inline constexpr const char* ATTENDANCE_OVERTIME_CANDIDATE = "overtime_candidate";
inline constexpr const char* ATTENDANCE_ABSENT = "absent";
inline constexpr const char* ATTENDANCE_MISSING_CLOCK_IN = "missing_clock_in";
inline constexpr const char* ATTENDANCE_MISSING_CLOCK_OUT = "missing_clock_out";
inline constexpr const char* ATTENDANCE_SUBSTITUTE_CANDIDATE = "substitute_candidate";
inline constexpr const char* ATTENDANCE_EXTRA_CANDIDATE = "extra_candidate";
inline constexpr const char* ATTENDANCE_ABNORMAL = "abnormal";

std::string attendance_status_label(std::string_view status);
// "info", "ok", "warn" or "danger"; unknown codes are "danger" so they stand out.
std::string attendance_status_tone(std::string_view status);

// An ISO moment; a text without zone is Korean time. Unreadable text is a ValidationError.
clock::TimePoint parse_kst_datetime(const std::string& text);

struct PlannedTimes {
    clock::TimePoint start;
    clock::TimePoint end;
};
// The planned moments of a shift on `date` (YYYY-MM-DD) in Korean time; an end not after the
// start lies on the next day.
PlannedTimes scheduled_datetimes(const std::string& date, const std::string& start, const std::string& end);

// Whole minutes (rounded down) the two intervals share, 0 when they do not overlap.
int64_t overlap_minutes(clock::TimePoint start_a, clock::TimePoint end_a, clock::TimePoint start_b,
    clock::TimePoint end_b);

// The judgement of one scheduled day.
struct DayJudgement {
    std::string status;
    int64_t late_minutes = 0;
    int64_t early_leave_minutes = 0;
    int64_t overtime_minutes = 0;
};
DayJudgement judge_scheduled_day(const PlannedTimes& planned, const std::optional<clock::TimePoint>& actual_in,
    const std::optional<clock::TimePoint>& actual_out, clock::TimePoint now);

// The status of a day recorded without schedule: the first reason type decides when it names
// one; otherwise overlapping anyone's scheduled shift makes it a substitute candidate.
std::string judge_unscheduled_day(const std::string& reason_type, bool overlaps_schedule);

// All results of the given rows, unsorted and untrimmed, in the order: scheduled results in
// entry order, then unscheduled days in the order of their first record.
//   entries  — work_entries rows with worker_name, ordered by date, start time, worker name
//   logs     — attendance_logs rows with worker_name, ordered by recorded_at
//   actuals  — actual_work_entries rows (owner-adjusted times replace the clock records)
Json compose_attendance_results(const Json& entries, const Json& logs, const Json& actuals, clock::TimePoint now);

// Keeps the results dated within [first, last] and orders them by date, worker name, planned
// start (empty first), as texts.
Json month_results(const Json& results, const std::string& first, const std::string& last);
// The same, taking the rows over instead of copying them.
Json month_results(Json&& results, const std::string& first, const std::string& last);

// Called with every result of the whole weeks around the month before they are trimmed to it,
// so a weekly judgement sees complete weeks.
using WeekAnnotator = std::function<void(Json& results)>;

// The results of a store month (YYYY-MM), of one contract when `contract_id` is not empty.
// An empty store: "매장을 선택하세요."; a month not written YYYY-MM: "조회할 월을 선택하세요.".
Json build_attendance_results(store::Database& db, const std::string& store_id, const std::string& month,
    const std::string& contract_id = "", const WeekAnnotator& annotate = {});

// The 20 latest records of a store (of all stores for ""), newest first, with worker_name,
// store_name and contract_title.
Json latest_attendance_logs(store::Database& db, const std::string& store_id);

// Checks a YYYY-MM month as the attendance views read it and gives its first and last day.
struct MonthBounds {
    std::string first;
    std::string last;
};
MonthBounds attendance_month_bounds(const std::string& month);

}
