// Weekly holiday pay over a contract's weeks as tables: the 15-hour rule on the four-week
// average, the amount min(week minutes / 5, 480) at the wage, the week that belongs to the month
// of its holiday, forecast against confirmed on a Wednesday, owner decisions, and the weekly
// diagnosis of the attendance screen.
#include "common/calendar.h"
#include "payroll/weekly_holiday.h"
#include "records/contracts.h"

#include <gtest/gtest.h>

using namespace tolva;
using namespace tolva::payroll;

namespace {

// A contract row keyed by column name, paying 10,000 an hour with Sunday as the weekly holiday
// unless the caller says otherwise. The weekly pattern is text, as a stored row holds it, and
// `inputs_for` passes the row through `contract_snapshot` before building the resolver. An empty
// holiday day stands for a contract that names none.
Json contract_row(const std::string& holiday_day = "sun", int64_t wage = 10000)
{
    return { { "id", "contract_1" }, { "store_id", "store_1" }, { "worker_id", "worker_1" }, { "title", "근로계약" },
        { "start_date", "2025-01-01" }, { "end_date", "" }, { "hourly_wage", wage },
        { "weekly_holiday_pay_day", holiday_day }, { "tax_method", "earned_income" }, { "overtime_multiplier", 1.5 },
        { "night_multiplier", 1.5 }, { "holiday_multiplier", 1.5 }, { "weekly_pattern", "{}" } };
}

// A planned shift. The id is derived from the date, so a table built from these can hold one shift
// per date without two rows sharing an id.
Json work(const std::string& date, const std::string& start, const std::string& end, int break_minutes = 0)
{
    return { { "id", "work_" + date }, { "contract_id", "contract_1" }, { "store_id", "store_1" },
        { "worker_id", "worker_1" }, { "work_date", date }, { "start_time", start }, { "end_time", end },
        { "break_minutes", break_minutes }, { "is_holiday", 0 }, { "memo", "" }, { "store_name", "본점" },
        { "worker_name", "김알바" } };
}

// The attendance row of a planned shift. It starts as a copy, so the worked times equal the plan,
// and what the tests vary is the approval and the attendance status.
Json actual(const Json& planned, const std::string& approval = "confirmed", const std::string& status = "normal")
{
    Json row = planned;
    row["id"] = "actual_" + planned["work_date"].get<std::string>();
    row["approval_status"] = approval;
    row["attendance_status"] = status;
    return row;
}

// Weekdays Monday to `days` of every week from `from` to `to` with the given shift.
Json weekdays(const std::string& from, const std::string& to, const std::string& start, const std::string& end,
    int days = 5)
{
    Json rows = Json::array();
    // Both ends are included. Weekdays count from Monday as 0, so `days` = 5 keeps 0 to 4, Monday
    // to Friday, and a range that ends on a Monday still gets that day's shift.
    for (Date d = parse_date(from); d <= parse_date(to); d = add_days(d, 1))
        if (weekday(d) < days)
            rows.push_back(work(format_date(d), start, end));
    return rows;
}

// Gives each planned shift a confirmed, normal attendance row, so full attendance can be taken for
// granted and a test's result turns on the other rules.
Json confirm_all(const Json& scheduled)
{
    Json rows = Json::array();
    for (const Json& row : scheduled)
        rows.push_back(actual(row));
    return rows;
}

// Gathers what the weekly holiday calculation reads for one contract month. The schedule is passed
// on untrimmed, because the four-week average and a week that straddles two months need shifts
// from outside the month. Owner decisions stay empty until a test sets them.
ContractMonthInputs inputs_for(const std::string& month, const Json& scheduled, const Json& actuals,
    const Json& contract = contract_row())
{
    ContractMonthInputs inputs;
    inputs.contract = contract;
    // With no revisions the resolver gives the same terms for every date, so wage and holiday day
    // cannot change inside a test.
    inputs.resolver = build_terms_resolver(contract_snapshot(contract), Json::array());
    inputs.month = month;
    auto [first, last] = payroll_month_bounds(month);
    inputs.first_day = first;
    inputs.last_day = last;
    inputs.scheduled = scheduled;
    inputs.actuals = actuals;
    return inputs;
}

// Finds a week by its Monday, or returns null when the month does not list that week. The pointer
// leads into `details.weeks`, so the details must outlive it: callers keep them in a named
// variable and do not pass a temporary.
const Json* week_row(const WeeklyHolidayDetails& details, const std::string& monday)
{
    for (const Json& row : details.weeks)
        if (row["weekStart"] == monday)
            return &row;
    return nullptr;
}

}

TEST(WeeklyHoliday, AmountIsAFifthOfTheWeekCappedAtEightHours)
{
    // A fifth of the week, at most 480 minutes, is paid at the hourly wage. For 3000 minutes the
    // fifth is 600, cut to 480, which is 8 hours × 10,000 = 80,000. For 1000 minutes it is 200
    // minutes, and 200 × 10,030 / 60 is rounded down to whole won.
    struct Case {
        int64_t minutes;
        int64_t wage;
        int64_t pay;
    } cases[] = {
        { 900, 10000, 30000 },  // 3 h × 5 days: 180 minutes
        { 2400, 10000, 80000 }, // 40 h: 480 minutes, the cap
        { 3000, 10000, 80000 }, // 50 h: still 480
        { 1000, 10030, 33433 }, // 200 minutes: 33433.33 rounds down
    };
    for (const auto& c : cases)
        EXPECT_EQ(weekly_holiday_amount(c.minutes, c.wage), c.pay) << c.minutes;
    // Sunday is 6 because the count starts at 0 on Monday, the same numbering `weekdays` relies
    // on. The full English name is not a known code and yields no index.
    EXPECT_EQ(weekday_index("sun"), 6);
    EXPECT_FALSE(weekday_index("sunday"));
}

TEST(WeeklyHoliday, ThreeHoursFiveDaysPaysEverySundayOfTheMonth)
{
    // Five shifts of 180 minutes make 900, exactly 15 hours, so this also fixes that the limit
    // itself qualifies. The schedule starts on 5 May so that the week of 26 May, the first one
    // paid in June, has a full four weeks behind its average.
    Json scheduled = weekdays("2025-05-05", "2025-06-30", "09:00", "12:00");
    // The last argument is the latest day that counts as past. 10 July lies after the whole
    // schedule, so no week is held back as unfinished.
    auto details = payroll_weekly_holiday_details(inputs_for("2025-06", scheduled, confirm_all(scheduled)), "confirmed",
        "2025-07-10");
    std::vector<std::string> dates;
    for (const Json& line : details.lines) {
        dates.push_back(line["date"]);
        EXPECT_EQ(line["basisMinutes"], 900);
        EXPECT_EQ(line["weeklyHolidayPay"], 30000);
        EXPECT_EQ(line["totalPay"], 30000);
        EXPECT_EQ(line["start"], "주휴");
        EXPECT_EQ(line["sourceType"], "weekly_confirmed");
        EXPECT_EQ(line["memo"], "소정근로일 개근");
        EXPECT_FALSE(line.contains("overtimeHours"));
    }
    // 1 June is the Sunday of the week of 26 May; the week of 30 June pays on 6 July, in July.
    EXPECT_EQ(dates, (std::vector<std::string> { "2025-06-01", "2025-06-08", "2025-06-15", "2025-06-22", "2025-06-29" }));
    // A week whose holiday falls in the next month is left out of this month's rows altogether,
    // not listed as unpaid. Listing it in both months would risk paying it twice.
    EXPECT_EQ(week_row(details, "2025-06-30"), nullptr);

    // The same schedule asked for July. The check is about which month the week lands in, not
    // whether it pays: the schedule gives that week a single shift, on Monday 30 June.
    auto july = payroll_weekly_holiday_details(inputs_for("2025-07", scheduled, confirm_all(scheduled)), "confirmed",
        "2025-07-10");
    ASSERT_NE(week_row(july, "2025-06-30"), nullptr);
    EXPECT_EQ((*week_row(july, "2025-06-30"))["holidayDate"], "2025-07-06");
}

TEST(WeeklyHoliday, FortyAndFiftyHourWeeksPayTheCap)
{
    for (const char* end : { "17:00", "19:00" }) { // 8 h and 10 h a day
        // With no break, 17:00 gives 5 × 480 = 2400 minutes and 19:00 gives 5 × 600 = 3000. The
        // fifths are 480 and 600, so both weeks end at the cap of 8 hours, or 80,000.
        Json scheduled = weekdays("2025-06-02", "2025-06-08", "09:00", end);
        auto details = payroll_weekly_holiday_details(inputs_for("2025-06", scheduled, confirm_all(scheduled)),
            "confirmed", "2025-07-10");
        // An assertion that stops the test, since the next line indexes the first payment line.
        ASSERT_EQ(details.lines.size(), 1u) << end;
        EXPECT_EQ(details.lines[0]["weeklyHolidayPay"], 80000);
    }
}

TEST(WeeklyHoliday, FourWeekAverageDecides)
{
    // Weeks of 960, 600, 960 and 960 minutes: the average 870 keeps the last week unpaid.
    Json scheduled = Json::array();
    // Adds `days` equal shifts from the given Monday on, each starting at 09:00 without a break.
    // 13:00 makes 240 minutes a day and 12:20 makes 200, hence 4 × 240 = 960 and 3 × 200 = 600.
    auto add_week = [&](const std::string& monday, int days, const char* end) {
        for (int i = 0; i < days; ++i)
            scheduled.push_back(work(format_date(add_days(parse_date(monday), i)), "09:00", end));
    };
    add_week("2025-05-19", 4, "13:00"); // 960
    add_week("2025-05-26", 3, "12:20"); // 600
    add_week("2025-06-02", 4, "13:00"); // 960
    add_week("2025-06-09", 4, "13:00"); // 960
    auto details = payroll_weekly_holiday_details(inputs_for("2025-06", scheduled, confirm_all(scheduled)), "confirmed",
        "2025-07-10");
    // The week itself has 960 minutes, above the limit of 900, yet it is refused: 3480 minutes
    // over four weeks average 870, or 14.5 hours. The reason text quotes the average, not the
    // week's own hours.
    const Json& week = *week_row(details, "2025-06-09");
    EXPECT_EQ(week["scheduledMinutes"], 960);
    EXPECT_EQ(week["averagePrescribedMinutes"], 870);
    EXPECT_EQ(week["included"], false);
    EXPECT_EQ(week["reason"], "4주 평균 주 소정근로 14.5시간으로 15시간 미만");
    // Weeks before the first schedule are not counted: the first week averages itself.
    const Json& first = *week_row(details, "2025-06-02");
    EXPECT_EQ(first["averagePrescribedMinutes"], (960 + 600 + 960) / 3); // 840: 19 May counts, 12 May does not
    // The same week without its history. ISO dates sort as text, so the comparison keeps 9 June
    // and later, and 960 minutes now average to themselves and qualify. The earlier 600-minute
    // week is therefore what decided the first result.
    Json alone = Json::array();
    for (const Json& row : scheduled)
        if (row["work_date"] >= "2025-06-09")
            alone.push_back(row);
    auto single = payroll_weekly_holiday_details(inputs_for("2025-06", alone, confirm_all(alone)), "confirmed", "2025-07-10");
    EXPECT_EQ((*week_row(single, "2025-06-09"))["averagePrescribedMinutes"], 960);
    EXPECT_EQ((*week_row(single, "2025-06-09"))["included"], true);
}

TEST(WeeklyHoliday, WednesdayForecastAgainstConfirmed)
{
    // Made on Wednesday 11 June: days up to Tuesday are past.
    Json scheduled = weekdays("2025-06-09", "2025-06-15", "09:00", "13:00"); // 1200 minutes
    // Monday is confirmed, Tuesday is still a draft, and Wednesday to Friday have no attendance
    // row.
    Json actuals = Json::array({ actual(scheduled[0], "confirmed"), actual(scheduled[1], "draft") });
    auto inputs = inputs_for("2025-06", scheduled, actuals);
    // The forecast accepts the draft Tuesday as worked and assumes the remaining shifts will be,
    // so the week pays 1200 / 5 = 240 minutes, or 40,000. `projected` marks that the result rests
    // on that assumption.
    auto forecast_details = payroll_weekly_holiday_details(inputs, "forecast", "2025-06-10");
    const Json& forecast = *week_row(forecast_details, "2025-06-09");
    EXPECT_EQ(forecast["included"], true);
    EXPECT_EQ(forecast["projected"], true);
    EXPECT_EQ(forecast["reason"], "지난 근무 충족·앞으로의 예정 근무 이행 가정");
    EXPECT_EQ(forecast["pay"], 40000);
    // Same inputs and same day, but confirmed pay refuses a week that has not ended, whatever its
    // attendance so far.
    auto confirmed_details = payroll_weekly_holiday_details(inputs, "confirmed", "2025-06-10");
    const Json& confirmed = *week_row(confirmed_details, "2025-06-09");
    EXPECT_EQ(confirmed["included"], false);
    EXPECT_EQ(confirmed["reason"], "해당 주가 아직 끝나지 않아 확정 전");

    // After the week: the draft Tuesday and the missing days keep the confirmed week unpaid.
    auto later_details = payroll_weekly_holiday_details(inputs, "confirmed", "2025-06-20");
    const Json& later = *week_row(later_details, "2025-06-09");
    // The four days are the draft Tuesday plus Wednesday, Thursday and Friday, which have no row:
    // a draft counts as unconfirmed just as a missing row does.
    EXPECT_EQ(later["reason"], "확인되지 않은 소정근로일 4일");
    Json with_absence = actuals;
    // Wednesday is now excluded from pay. The reason names this one day and not the days still
    // without a row, so a known absence is reported ahead of missing records, and it refuses the
    // week even in a forecast.
    with_absence.push_back(actual(scheduled[2], "excluded"));
    auto absent_details
        = payroll_weekly_holiday_details(inputs_for("2025-06", scheduled, with_absence), "forecast", "2025-06-20");
    const Json& absent = *week_row(absent_details, "2025-06-09");
    EXPECT_EQ(absent["reason"], "소정근로일 미출근·급여제외 1일");
}

TEST(WeeklyHoliday, OwnerDecisionsOverrideTheRule)
{
    // Five shifts of 240 minutes make 1200, so the hours and the attendance satisfy the rule and
    // the decision is what changes the outcome.
    Json scheduled = weekdays("2025-06-09", "2025-06-15", "09:00", "13:00");
    // No weekly holiday day in the contract: an approval pays on Sunday.
    auto inputs = inputs_for("2025-06", scheduled, confirm_all(scheduled), contract_row(""));
    auto plain = payroll_weekly_holiday_details(inputs, "confirmed", "2025-07-10");
    EXPECT_TRUE(plain.lines.empty());
    EXPECT_EQ((*week_row(plain, "2025-06-09"))["reason"], "계약서에 주휴일이 지정되지 않음");
    // Decisions are keyed by the Monday of their week, the same date `week_row` searches by.
    inputs.decisions["2025-06-09"] = { { "decision", "approved" }, { "reason", "주 4일 합의" } };
    auto approved = payroll_weekly_holiday_details(inputs, "confirmed", "2025-07-10");
    ASSERT_EQ(approved.lines.size(), 1u);
    EXPECT_EQ(approved.lines[0]["date"], "2025-06-15");
    EXPECT_EQ(approved.lines[0]["memo"], "대표자 주휴 인정: 주 4일 합의");
    // The rule's own answer is kept beside the decision, so a reader can still tell what would
    // have happened without the owner.
    EXPECT_EQ((*week_row(approved, "2025-06-09"))["automaticIncluded"], false);

    // The reverse case: a contract with a holiday day and full attendance qualifies by the rule,
    // and the denial withholds the pay while `automaticIncluded` stays true.
    auto denied_inputs = inputs_for("2025-06", scheduled, confirm_all(scheduled));
    denied_inputs.decisions["2025-06-09"] = { { "decision", "denied" }, { "reason", "무단결근 합의" } };
    auto denied = payroll_weekly_holiday_details(denied_inputs, "confirmed", "2025-07-10");
    const Json& row = *week_row(denied, "2025-06-09");
    EXPECT_EQ(row["included"], false);
    EXPECT_EQ(row["automaticIncluded"], true);
    EXPECT_EQ(row["reason"], "대표자 주휴 미인정: 무단결근 합의");
}

TEST(WeeklyHoliday, AttendanceWeekDiagnosis)
{
    // An attendance row of the screen, with camel-case keys unlike the stored rows above. Empty
    // planned times mark work that was not on the schedule, and a planned day is 240 minutes.
    auto row = [](const std::string& date, const char* status, bool scheduled = true) {
        return Json { { "workDate", date }, { "plannedStart", scheduled ? "09:00" : "" },
            { "plannedEnd", scheduled ? "13:00" : "" }, { "breakMinutes", 0 }, { "status", status } };
    };
    // A Friday. The week of 9 June is wholly past and the week of 23 June wholly ahead, which is
    // what separates an absence that counts from one still pending.
    const std::string today = "2025-06-20";
    struct Case {
        std::vector<Json> rows;
        const char* holiday;
        const char* status;
        const char* reason;
    };
    // Four planned days give 960 minutes, 16 hours, and three give 720, 12 hours, below the limit.
    // A late arrival still counts as attendance, a missing clock-out asks for review, and a past
    // absence rules the week out. A week with nothing but unplanned work is not judged at all.
    std::vector<Case> cases = {
        { { row("2025-06-09", "late"), row("2025-06-10", "normal"), row("2025-06-11", "normal"),
              row("2025-06-12", "normal"), row("2025-06-13", "substitute_candidate", false) },
            "sun", "eligible", "주 소정근로 16.0시간 · 소정근로일 개근" },
        { { row("2025-06-09", "missing_clock_out"), row("2025-06-10", "normal"), row("2025-06-11", "normal"),
              row("2025-06-12", "normal") },
            "sun", "review", "출퇴근 기록 확인 필요 1일" },
        { { row("2025-06-09", "absent"), row("2025-06-10", "normal"), row("2025-06-11", "normal"),
              row("2025-06-12", "normal") },
            "sun", "ineligible", "소정근로일 미출근 1일" },
        { { row("2025-06-23", "absent"), row("2025-06-24", "scheduled"), row("2025-06-25", "scheduled"),
              row("2025-06-26", "scheduled") },
            "sun", "review", "출퇴근 기록 확인 필요 4일" }, // an absence today or later is still pending
        { { row("2025-06-09", "normal"), row("2025-06-10", "normal"), row("2025-06-11", "normal") }, "sun", "ineligible",
            "주 소정근로 12.0시간 · 15시간 미만" },
        { { row("2025-06-09", "normal"), row("2025-06-10", "normal"), row("2025-06-11", "normal"),
              row("2025-06-12", "normal") },
            "", "ineligible", "계약서에 주휴수당 지급요일이 지정되지 않음" },
        { { row("2025-06-13", "extra_candidate", false) }, "sun", "not_applicable", "근무예정표에 없는 근무" },
    };
    for (const Case& c : cases) {
        // The diagnosis takes pointers, so the rows they point to must stay in place until the
        // call returns.
        std::vector<const Json*> view;
        for (const Json& r : c.rows)
            view.push_back(&r);
        AttendanceWeek week = attendance_week_diagnosis(view, true, c.holiday, nullptr, today);
        EXPECT_EQ(week.status, c.status) << c.reason;
        EXPECT_EQ(week.reason, c.reason);
    }
    // The substitute day of the first case did not raise the week's minutes.
    std::vector<const Json*> view;
    for (const Json& r : cases[0].rows)
        view.push_back(&r);
    // The four planned days alone give 4 × 240 = 960. Friday's empty planned times add nothing,
    // though that day was worked.
    EXPECT_EQ(attendance_week_diagnosis(view, true, "sun", nullptr, today).scheduled_minutes, 960);
    // A denial replaces the status and the label, while `automatic_status` keeps what the rule
    // found.
    Json denied = { { "decision", "denied" }, { "reason", "합의" } };
    AttendanceWeek overridden = attendance_week_diagnosis(view, true, "sun", denied, today);
    EXPECT_EQ(overridden.status, "ineligible");
    EXPECT_EQ(overridden.label, "대표자 주휴 미인정");
    EXPECT_EQ(overridden.automatic_status, "eligible");
}
