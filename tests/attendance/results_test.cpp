// The attendance rules as tables: the status of a scheduled day against its grace times, how a
// day's clock records are read (earliest clock-in, latest clock-out, a clock-out after midnight
// belonging to the next date), unscheduled days as substitute or extra shifts, the owner's
// corrected times, and what a synchronisation does with each result.
#include "attendance/actual_work.h"
#include "attendance/results.h"
#include "common/errors.h"

#include <gtest/gtest.h>

using namespace tolva;
using namespace tolva::attendance;

namespace {

// Dereferences the parse result unchecked, so pass it only text that parses as a moment.
clock::TimePoint at(const std::string& iso) { return *clock::parse_moment(iso); }

// Builds a schedule row as the composer reads it. Contract and name are derived from the worker,
// so a result can be traced to its worker; an end earlier than the start stands for a shift
// running into the next day.
Json entry(const std::string& id, const std::string& worker, const std::string& date, const std::string& start,
    const std::string& end, int break_minutes = 60)
{
    return { { "id", id }, { "contract_id", "contract_" + worker }, { "store_id", "store_1" }, { "worker_id", worker },
        { "work_date", date }, { "start_time", start }, { "end_time", end }, { "break_minutes", break_minutes },
        { "is_holiday", 0 }, { "memo", "" }, { "worker_name", "이름" + worker } };
}

// Builds a clock record whose work date is simply the first ten characters of its time. A
// clock-out at 06:02 on the 11th is therefore filed under the 11th, even when the shift began on
// the 10th. The identifier also comes from the time, so two records of the same moment would share
// it.
Json log(const std::string& worker, const std::string& action, const std::string& recorded_at,
    const std::string& reason = "", const std::string& memo = "")
{
    return { { "id", "att_" + recorded_at }, { "store_id", "store_1" }, { "worker_id", worker },
        { "contract_id", "contract_" + worker }, { "work_date", recorded_at.substr(0, 10) }, { "action", action },
        { "recorded_at", recorded_at }, { "source", "mobile" }, { "reason_type", reason }, { "memo", memo },
        { "worker_name", "이름" + worker } };
}

// Returns a pointer into the given array, valid while that array lives unchanged, or null when the
// worker has no result that day. Tests that dereference it at once depend on the row being there.
const Json* find(const Json& results, const std::string& date, const std::string& worker)
{
    for (const Json& r : results)
        if (r["workDate"] == date && r["workerId"] == worker)
            return &r;
    return nullptr;
}

}

// Judges one 09:00 to 18:00 shift against pairs of clock times, then the same shift with no
// records at moments around its start.
TEST(AttendanceStatus, ScheduledDayAgainstGraceTimes)
{
    const PlannedTimes planned = scheduled_datetimes("2025-06-10", "09:00", "18:00");
    // Ten days after the shift, so a missing record counts as missing or absent and not as still
    // to come.
    const auto now = at("2025-06-20T12:00:00+09:00");
    struct Case {
        // An empty text means no such record, and is passed on as an empty optional.
        const char* in;
        const char* out;
        const char* status;
        // Minutes beyond the grace time, not the whole distance from the plan.
        int late, early, overtime;
    };
    // Arriving and leaving early have five minutes of grace, overtime has ten, and a started
    // minute does not count. 09:05:59 is still five minutes and normal, 09:06:00 is six and gives
    // 1. In at 09:30 gives 30 - 5 = 25 late, and out at 17:00 gives 60 - 5 = 55 early. Out at
    // 18:10:59 is normal, while 18:11:00 gives 11 - 10 = 1 of overtime. With one of the two
    // records missing, all three minute counts stay 0.
    const Case cases[] = {
        { "09:05:59", "18:00:00", "normal", 0, 0, 0 },
        { "09:06:00", "18:00:00", "late", 1, 0, 0 },
        { "09:00:00", "17:54:00", "early_leave", 0, 1, 0 },
        { "09:00:00", "18:10:59", "normal", 0, 0, 0 },
        { "09:00:00", "18:11:00", "overtime_candidate", 0, 0, 1 },
        { "09:30:00", "17:00:00", "late_early_leave", 25, 55, 0 },
        { "08:40:00", "", "missing_clock_out", 0, 0, 0 },
        { "", "18:00:00", "missing_clock_in", 0, 0, 0 },
        { "", "", "absent", 0, 0, 0 },
    };
    for (const Case& c : cases) {
        std::optional<clock::TimePoint> in, out;
        if (*c.in)
            in = at(std::string("2025-06-10T") + c.in + "+09:00");
        if (*c.out)
            out = at(std::string("2025-06-10T") + c.out + "+09:00");
        DayJudgement j = judge_scheduled_day(planned, in, out, now);
        SCOPED_TRACE(std::string(c.in) + " - " + c.out);
        EXPECT_EQ(j.status, c.status);
        EXPECT_EQ(j.late_minutes, c.late);
        EXPECT_EQ(j.early_leave_minutes, c.early);
        EXPECT_EQ(j.overtime_minutes, c.overtime);
    }
    // Without records the day is still ahead until its start has passed.
    EXPECT_EQ(judge_scheduled_day(planned, {}, {}, at("2025-06-10T08:59:00+09:00")).status, "scheduled");
    // The same empty records turn into an absence one minute after the planned start; the five
    // minutes of grace do not delay it.
    EXPECT_EQ(judge_scheduled_day(planned, {}, {}, at("2025-06-10T09:01:00+09:00")).status, "absent");
    EXPECT_EQ(attendance_status_tone("absent"), "danger");
    // A code without a label is shown as it is, and takes the danger tone so that it stands out.
    EXPECT_EQ(attendance_status_label("unknown_code"), "unknown_code");
    EXPECT_EQ(attendance_status_tone("unknown_code"), "danger");
}

// The given reason is looked at before the overlap with another worker's shift. The table pairs
// substitute with no overlap and extra with one, so the reason has to win over what the overlap
// alone would say. With an empty reason the overlap decides: substitute when there is one, extra
// when there is none.
TEST(AttendanceStatus, UnscheduledDayByReasonAndOverlap)
{
    struct Case {
        const char* reason;
        bool overlaps;
        const char* status;
    } cases[] = {
        { "substitute", false, "substitute_candidate" },
        { "extra", true, "extra_candidate" },
        { "late_clock", true, "abnormal" },
        { "abnormal", false, "abnormal" },
        { "device_unavailable", true, "substitute_candidate" },
        { "", true, "substitute_candidate" },
        { "", false, "extra_candidate" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(judge_unscheduled_day(c.reason, c.overlaps), c.status) << c.reason << " " << c.overlaps;
}

// Composes all the awkward days in one call, so that days and workers must also be kept apart from
// each other, then picks out the results one by one.
TEST(AttendanceResults, HardDaysOfRecords)
{
    const auto now = at("2025-06-20T12:00:00+09:00");
    Json entries = Json::array({
        entry("work_n", "A", "2025-06-10", "22:00", "06:00"), // night shift, out after midnight
        entry("work_o", "A", "2025-06-12", "09:00", "18:00"), // only a clock-out
        entry("work_t", "A", "2025-06-13", "09:00", "18:00"), // two clock-ins
        entry("work_s", "C", "2025-06-14", "13:00", "17:00"), // someone else's shift
    });
    Json logs = Json::array({
        log("A", "clock_in", "2025-06-10T21:58:00+09:00"),
        log("A", "clock_out", "2025-06-11T06:02:00+09:00"),
        log("A", "clock_out", "2025-06-12T18:00:00+09:00"),
        log("A", "clock_in", "2025-06-13T08:55:00+09:00", "", "버스 지연"),
        log("A", "clock_in", "2025-06-13T09:10:00+09:00", "", "다시 찍음"),
        log("A", "clock_out", "2025-06-13T18:00:00+09:00"),
        log("B", "clock_in", "2025-06-14T14:00:00+09:00"), // unscheduled, overlaps C
        log("B", "clock_out", "2025-06-14T18:00:00+09:00"),
        log("B", "clock_in", "2025-06-15T14:00:00+09:00"), // unscheduled, nobody scheduled
        log("B", "clock_out", "2025-06-15T18:00:00+09:00"),
        log("B", "clock_in", "2025-06-16T14:00:00+09:00", "late_clock"),
    });
    Json results = compose_attendance_results(entries, logs, Json::array(), now);

    const Json* night = find(results, "2025-06-10", "A");
    ASSERT_NE(night, nullptr);
    // The 06:02 clock-out carries the date of the 11th, so the shift of the 10th is left with its
    // clock-in alone.
    EXPECT_EQ((*night)["status"], "missing_clock_out");
    const Json* morning = find(results, "2025-06-11", "A");
    ASSERT_NE(morning, nullptr); // the clock-out after midnight is a day of its own
    EXPECT_EQ((*morning)["actualIn"], "");
    EXPECT_EQ((*morning)["actualOut"], "2025-06-11T06:02:00+09:00");
    // Nothing is planned for A on the 11th, so the result has no schedule entry to point to.
    EXPECT_EQ((*morning)["plannedEntryId"], "");

    EXPECT_EQ((*find(results, "2025-06-12", "A"))["status"], "missing_clock_in");

    const Json& twice = *find(results, "2025-06-13", "A");
    EXPECT_EQ(twice["actualIn"], "2025-06-13T08:55:00+09:00");
    // Judged from the 08:55 record. Taking the second one, 09:10, would have made the day 10 - 5 =
    // 5 minutes late.
    EXPECT_EQ(twice["status"], "normal");
    // The notes of both clock-ins are kept in record order, including that of the record whose
    // time is not used.
    EXPECT_EQ(twice["memo"], "버스 지연 / 다시 찍음");

    // B's 14:00 to 18:00 overlaps C's planned 13:00 to 17:00, and no reason was given, so the
    // overlap decides.
    EXPECT_EQ((*find(results, "2025-06-14", "B"))["status"], "substitute_candidate");
    // Without a schedule entry the contract can only come from the clock records.
    EXPECT_EQ((*find(results, "2025-06-14", "B"))["contractId"], "contract_B");
    EXPECT_EQ((*find(results, "2025-06-15", "B"))["status"], "extra_candidate");
    const Json& late_clock = *find(results, "2025-06-16", "B");
    // The reason outweighs both the missing clock-out and the fact that nobody was scheduled that
    // day.
    EXPECT_EQ(late_clock["status"], "abnormal");
    EXPECT_EQ(late_clock["reasonLabel"], "미기록/늦은 기록");
    // The break comes from the schedule entry, so a day without one has none.
    EXPECT_EQ(late_clock["breakMinutes"], 0);
}

// Composes the same entry and record twice, first without and then with the owner's row, so the
// differences come from that row alone.
TEST(AttendanceResults, OwnerAdjustedTimesReplaceTheClock)
{
    Json entries = Json::array({ entry("work_1", "A", "2025-06-10", "09:00", "18:00") });
    Json logs = Json::array({ log("A", "clock_in", "2025-06-10T09:01:00+09:00", "", "퇴근 깜빡") });
    // Matched to the day by worker and date. Its times are bare hours and minutes, which the
    // composer joins to the work date: 18:00 becomes 2025-06-10T18:00:00+09:00.
    Json actuals = Json::array({ { { "worker_id", "A" }, { "work_date", "2025-06-10" }, { "source", "owner_adjusted" },
        { "start_time", "09:00" }, { "end_time", "18:00" } } });
    const auto now = at("2025-06-20T12:00:00+09:00");
    Json plain = compose_attendance_results(entries, logs, Json::array(), now);
    EXPECT_EQ(plain[0]["status"], "missing_clock_out");
    EXPECT_EQ(plain[0]["manualAdjusted"], false);

    Json adjusted = compose_attendance_results(entries, logs, actuals, now);
    EXPECT_EQ(adjusted[0]["status"], "normal");
    EXPECT_EQ(adjusted[0]["manualAdjusted"], true);
    EXPECT_EQ(adjusted[0]["actualOut"], "2025-06-10T18:00:00+09:00");
    // The worker's own note stays in front and the remark about the correction is added behind it.
    EXPECT_EQ(adjusted[0]["memo"], "퇴근 깜빡 / 대표자가 실제 근무시간을 보완함");
}

// The rows of 31 May and 1 July fall just outside the bounds and drop out. The three left share a
// date, so they show the finer order: worker name first, then planned start. That is why 13:00
// comes before the other worker's 09:00, and an empty start before both.
TEST(AttendanceResults, MonthKeepsItsOwnDaysInOrder)
{
    Json results = Json::array({
        { { "workDate", "2025-06-02" }, { "workerName", "나" }, { "plannedStart", "09:00" } },
        { { "workDate", "2025-05-31" }, { "workerName", "가" }, { "plannedStart", "09:00" } },
        { { "workDate", "2025-06-02" }, { "workerName", "가" }, { "plannedStart", "13:00" } },
        { { "workDate", "2025-06-02" }, { "workerName", "가" }, { "plannedStart", "" } },
        { { "workDate", "2025-07-01" }, { "workerName", "가" }, { "plannedStart", "" } },
    });
    Json month = month_results(results, "2025-06-01", "2025-06-30");
    ASSERT_EQ(month.size(), 3u);
    EXPECT_EQ(month[0]["plannedStart"], "");
    EXPECT_EQ(month[1]["plannedStart"], "13:00");
    EXPECT_EQ(month[2]["workerName"], "나");
}

TEST(AttendanceResults, RefusesBadMonthsAndUnreadableTimes)
{
    // Caught by hand because the message is compared too; FAIL covers the case where nothing is
    // thrown.
    try {
        attendance_month_bounds("2025-6");
        FAIL();
    } catch (const ValidationError& e) {
        EXPECT_STREQ(e.what(), "조회할 월을 선택하세요.");
    }
    // Well formed but no real month, so checking the shape of the text is not enough.
    EXPECT_THROW(attendance_month_bounds("2025-13"), ValidationError);
    // The last day is counted from the calendar, here a leap year, and belongs to the month.
    EXPECT_EQ(attendance_month_bounds("2024-02").last, "2024-02-29");
    // The text serves as the time and, cut short, as the work date, so neither can be read. The
    // whole composition is refused instead of leaving the record out.
    Json logs = Json::array({ log("A", "clock_in", "어제 아침") });
    EXPECT_THROW(compose_attendance_results(Json::array(), logs, Json::array(), at("2025-06-20T12:00:00+09:00")),
        ValidationError);
}

// Covers the step from a result to a stored work row: the clock time shown, the minutes paid for,
// and whether an existing row may be written over.
TEST(ActualWork, TimesMinutesAndSyncActions)
{
    // Seconds are cut off, not rounded, and a time without an offset is accepted as well.
    EXPECT_EQ(attendance_time_value("2025-06-10T09:05:59+09:00"), "09:05");
    EXPECT_EQ(attendance_time_value("2025-06-10T09:05:59"), "09:05");
    EXPECT_EQ(attendance_time_value(""), "");

    Json night = { { "plannedStart", "22:00" }, { "plannedEnd", "06:00" }, { "breakMinutes", 60 },
        { "actualIn", "2025-06-10T21:55:30+09:00" }, { "actualOut", "2025-06-11T06:10:00+09:00" } };
    // An end before the start is taken as the next day: 22:00 to 06:00 is 480 minutes, less the
    // break of 60.
    EXPECT_EQ(result_planned_minutes(night), 420);
    // From 21:55:30 to 06:10:00 is 494 and a half minutes; the half is dropped and the break taken
    // off, 494 - 60 = 434. Cutting the seconds off each time first would give 435.
    EXPECT_EQ(result_actual_minutes(night), 434);
    night["actualOut"] = "";
    // Without both times there is no span to measure, so the answer is 0 and the break does not
    // push it below.
    EXPECT_EQ(result_actual_minutes(night), 0);

    // A clock-in alone is enough to create or update a row.
    Json recorded = { { "actualIn", "2025-06-10T09:00:00+09:00" }, { "actualOut", "" } };
    Json nothing = { { "actualIn", "" }, { "actualOut", "" } };
    auto row = [](const char* approval, const char* source) {
        return Json { { "approval_status", approval }, { "source", source } };
    };
    struct Case {
        Json result;
        // Null stands for a day that has no stored row yet.
        Json existing;
        // Only a draft that came from attendance may be overwritten. An owner's correction is
        // protected even as a draft, and a confirmed or excluded row even when attendance made it.
        SyncAction action;
    } cases[] = {
        { nothing, nullptr, SyncAction::Skip },
        { recorded, nullptr, SyncAction::Create },
        { recorded, row("draft", "attendance"), SyncAction::Update },
        { recorded, row("draft", "owner_adjusted"), SyncAction::Protect },
        { recorded, row("confirmed", "attendance"), SyncAction::Protect },
        { recorded, row("excluded", "attendance"), SyncAction::Protect },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sync_action(c.result, c.existing), c.action) << c.existing.dump();
}
