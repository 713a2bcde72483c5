// The severance rules as tables with worked figures: the year of service (364 and 366 days,
// a leap year, a 29 February hire), the 15-hour threshold (14.5 and 15 hours a week, hours
// that drop only at the end), and the average wage with a wage change inside the three months
// and the ordinary wage as its floor.
#include "common/errors.h"
#include "payroll/severance.h"

#include <gtest/gtest.h>

using namespace tolva;
using namespace tolva::payroll;

namespace {

// Every weekday of the employment scheduled for `daily_minutes`, weekends free.
SeveranceInputs weekdays(const std::string& hire, const std::string& last, int daily_minutes, int64_t wage)
{
    SeveranceInputs in;
    in.hire_date = parse_date(hire);
    in.last_day = parse_date(last);
    for (Date d = in.hire_date; !(in.last_day < d); d = add_days(d, 1))
        in.scheduled_minutes.push_back(weekday(d) < 5 ? daily_minutes : 0);
    in.hourly_wage = wage;
    return in;
}

// A wage line per scheduled day at that day's hourly wage (the wage changes on `change`).
void pay_scheduled_days(SeveranceInputs& in, int64_t wage_before, const std::string& change, int64_t wage_after)
{
    Date changed = change.empty() ? add_days(in.last_day, 1) : parse_date(change);
    Date d = in.hire_date;
    for (int minutes : in.scheduled_minutes) {
        if (minutes > 0)
            in.wage_lines.push_back({ d, (d < changed ? wage_before : wage_after) * minutes / 60 });
        d = add_days(d, 1);
    }
}

}

TEST(Severance, ServiceOfOneYear)
{
    // 40 hours a week at 10,000 won and no confirmed pay: the ordinary wage of a day, 10,000 × 8
    // = 80,000 won, is the average wage, and the estimate is 80,000 × 30 × days ÷ 365.
    struct Case {
        const char* hire;
        const char* last;
        int64_t days;
        bool eligible;
        int64_t estimate;
    } cases[] = {
        { "2025-01-01", "2025-12-30", 364, false, 0 },
        { "2025-01-01", "2025-12-31", 365, true, 2400000 }, // the day before the anniversary completes the year
        { "2025-01-01", "2026-01-01", 366, true, 2406575 }, // 80,000 × 30 × 366 ÷ 365 = 2,406,575.34
        { "2024-01-01", "2024-12-30", 365, false, 0 },      // a leap year: 365 days are one short
        { "2024-01-01", "2024-12-31", 366, true, 2406575 },
        { "2024-02-29", "2025-02-28", 366, true, 2406575 },
        { "2024-02-29", "2025-02-27", 365, false, 0 },
        // Hired on a Saturday: 365 days are 13 four-week stretches and one day over, a day off;
        // that day is weighed with the four weeks after it and counts.
        { "2025-01-04", "2026-01-03", 365, true, 2400000 },
    };
    for (const Case& c : cases) {
        SeveranceInputs in = weekdays(c.hire, c.last, 8 * 60, 10000);
        SeveranceEstimate out = estimate_severance(in);
        EXPECT_EQ(out.service_days, c.days) << c.hire << " ~ " << c.last;
        EXPECT_EQ(out.excluded_days, 0) << c.hire << " ~ " << c.last;
        EXPECT_EQ(out.eligible, c.eligible) << c.hire << " ~ " << c.last;
        EXPECT_DOUBLE_EQ(out.applied_daily_wage, 80000) << c.hire << " ~ " << c.last;
        EXPECT_EQ(out.estimate, c.estimate) << c.hire << " ~ " << c.last;
    }
}

TEST(Severance, FifteenHoursAWeek)
{
    // A year and four weeks, 3 June 2024 – 30 June 2025 (393 days), at 10,000 won: 15 hours a week
    // are 3 hours a day over five days, an ordinary wage of 30,000 won a day, and
    // 30,000 × 30 × 393 ÷ 365 = 969,041.10. At 14.5 hours no stretch counts.
    struct Case {
        int daily_minutes; // on each of five weekdays
        double weekly_hours;
        bool eligible;
        int64_t service_days;
        double ordinary_daily_wage;
        int64_t estimate;
    } cases[] = {
        { 174, 14.5, false, 0, 29000, 0 },
        { 180, 15, true, 393, 30000, 969041 },
    };
    for (const Case& c : cases) {
        SeveranceInputs in = weekdays("2024-06-03", "2025-06-30", c.daily_minutes, 10000);
        SeveranceEstimate out = estimate_severance(in);
        EXPECT_DOUBLE_EQ(out.last_four_weeks_weekly_hours, c.weekly_hours);
        EXPECT_EQ(out.eligible, c.eligible) << c.weekly_hours;
        EXPECT_EQ(out.service_days, c.service_days) << c.weekly_hours;
        EXPECT_EQ(out.excluded_days, 393 - c.service_days) << c.weekly_hours;
        EXPECT_DOUBLE_EQ(out.ordinary_daily_wage, c.ordinary_daily_wage) << c.weekly_hours;
        EXPECT_EQ(out.estimate, c.estimate) << c.weekly_hours;
    }
    // A short employment is one stretch of its own length: ten days of 3 hours on weekdays.
    SeveranceEstimate brief = estimate_severance(weekdays("2025-06-02", "2025-06-11", 180, 10000));
    EXPECT_DOUBLE_EQ(brief.last_four_weeks_weekly_hours, 8 * 3 * 7 / 10.0); // 16.8
    EXPECT_EQ(brief.hours_formula, "최근 4주 소정근로시간 합계 × 7 ÷ 10일 = 주 평균 16.8시간");
    EXPECT_FALSE(brief.eligible);
}

TEST(Severance, HoursThatDropAtTheEndKeepTheYearsBefore)
{
    // Two years at 20 hours a week, then the last four weeks at 10: the last four weeks do not
    // count, the rest does, and severance is owed on the days that count.
    SeveranceInputs in = weekdays("2023-07-03", "2025-06-29", 240, 10000);
    for (size_t i = in.scheduled_minutes.size() - 28; i < in.scheduled_minutes.size(); ++i)
        if (in.scheduled_minutes[i] > 0)
            in.scheduled_minutes[i] = 120;
    SeveranceEstimate out = estimate_severance(in);
    EXPECT_DOUBLE_EQ(out.last_four_weeks_weekly_hours, 10);
    EXPECT_EQ(out.excluded_days, 28);
    EXPECT_EQ(out.service_days, 728 - 28);
    EXPECT_TRUE(out.eligible);
}

TEST(Severance, AverageWageWithAChangeInTheLastThreeMonths)
{
    // 40 hours a week; 10,000 won until 15 May 2025, 12,000 won from 16 May. Last day 30 June:
    // the period is 1 April – 30 June, 91 days, with 65 weekdays of 8 hours: 33 at 10,000 won
    // (1 April – 15 May) and 32 at 12,000 won.
    SeveranceInputs in = weekdays("2024-01-01", "2025-06-30", 480, 12000);
    pay_scheduled_days(in, 10000, "2025-05-16", 12000);
    SeveranceEstimate out = estimate_severance(in);
    EXPECT_EQ(format_date(out.period_first), "2025-04-01");
    EXPECT_EQ(out.period_days, 91);
    EXPECT_EQ(out.period_wages, 33 * 80000 + 32 * 96000); // 5,712,000
    EXPECT_NEAR(out.average_daily_wage, 5712000.0 / 91, 1e-9); // 62,769.23
    // The ordinary wage of a day, 12,000 × 8 = 96,000, is higher and becomes the average wage.
    EXPECT_TRUE(out.ordinary_wage_floor);
    EXPECT_DOUBLE_EQ(out.ordinary_daily_wage, 96000);
    // 547 days: 96,000 × 30 × 547 / 365 = 4,316,054.79
    EXPECT_EQ(out.service_days, 547);
    EXPECT_EQ(out.estimate, 4316055);
    EXPECT_NE(out.estimate_formula.find("96,000원 × 30일 × 547일 ÷ 365 = 4,316,055원"), std::string::npos)
        << out.estimate_formula;
}

TEST(Severance, AverageWageAboveTheOrdinaryWageIsUsed)
{
    // 20 hours a week at 10,000 won and plenty of paid extras in the period: the actual wages win.
    SeveranceInputs in = weekdays("2024-03-04", "2025-03-31", 240, 10000);
    in.wage_lines.push_back({ parse_date("2025-01-15"), 4500000 }); // 1 January – 31 March, 90 days
    in.wage_lines.push_back({ parse_date("2024-12-31"), 999999 });  // outside the period
    SeveranceEstimate out = estimate_severance(in);
    EXPECT_EQ(out.period_days, 90);
    EXPECT_EQ(out.period_wages, 4500000);
    EXPECT_DOUBLE_EQ(out.ordinary_daily_wage, 10000 * 4.0); // 20 h / 5 days = 4 h a day
    EXPECT_FALSE(out.ordinary_wage_floor);
    // 50,000 a day over 40,000; 393 days: 50,000 × 30 × 393 / 365 = 1,615,068.49
    EXPECT_EQ(out.service_days, 393);
    EXPECT_EQ(out.estimate, 1615068);
}

TEST(Severance, DueDateAndBadInput)
{
    EXPECT_EQ(format_date(severance_due_date(parse_date("2025-06-30"))), "2025-07-14");
    EXPECT_EQ(format_date(one_year_completed_on(parse_date("2025-03-01"))), "2026-02-28");
    SeveranceInputs in = weekdays("2025-03-01", "2025-03-10", 480, 10000);
    in.last_day = parse_date("2025-02-01");
    EXPECT_THROW(estimate_severance(in), ValidationError);
}
