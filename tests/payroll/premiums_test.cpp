// The premiums of a shop of five or more, as tables with worked figures at 10,000 won and an
// overtime multiplier of 1.5 (each premium minute earns 10,000 / 60 × 0.5): the 41st hour of a
// week, daily overtime and holiday work kept out of the 40 hours, a part-time worker's minutes
// beyond the day's contracted hours up to eight, a week across two months paid by the month of
// the day worked.
#include "payroll/entry_pay.h"
#include "payroll/premiums.h"

#include <gtest/gtest.h>

using namespace tolva;
using namespace tolva::payroll;

namespace {

Json terms_of(const std::string& employment, const std::string& start, const std::string& end, int64_t rest,
    double multiplier = 1.5)
{
    Json pattern = Json::object();
    for (const char* key : { "0", "1", "2", "3", "4" })
        pattern[key] = { { "enabled", true }, { "start", start }, { "end", end }, { "breakMinutes", rest } };
    return { { "hourly_wage", 10000 }, { "overtime_multiplier", multiplier }, { "night_multiplier", 1.5 },
        { "holiday_multiplier", 1.5 }, { "employment_type", employment }, { "weekly_pattern", pattern.dump() },
        { "weekly_holiday_pay_day", "sun" } };
}

TermsResolver resolver_of(const Json& terms)
{
    TermsResolver resolver;
    resolver.baseline = terms;
    return resolver;
}

struct Shift {
    const char* date;
    const char* start;
    const char* end;
    int64_t rest;
    bool holiday = false;
};

Json priced(const std::vector<Shift>& shifts, const Json& terms)
{
    Json items = Json::array();
    for (const Shift& s : shifts)
        items.push_back(pay_detail_json(calculate_entry_pay({ { "work_date", s.date }, { "start_time", s.start },
            { "end_time", s.end }, { "break_minutes", s.rest }, { "is_holiday", s.holiday ? 1 : 0 } }, terms)));
    return items;
}

// Monday 6 April 2026 onwards, one shift a day.
std::vector<Shift> days_from_monday(int count, const char* start, const char* end, int64_t rest)
{
    static const char* const dates[] = { "2026-04-06", "2026-04-07", "2026-04-08", "2026-04-09", "2026-04-10", "2026-04-11", "2026-04-12" };
    std::vector<Shift> shifts;
    for (int i = 0; i < count; ++i)
        shifts.push_back({ dates[i], start, end, rest });
    return shifts;
}

}

TEST(FiveOrMorePremiums, WeeklyFortyHoursAndPartTimeExtraMinutes)
{
    using Lines = std::vector<std::tuple<std::string, std::string, int64_t>>; // date, kind, pay
    struct Case {
        const char* name;
        std::vector<Shift> shifts;
        Json terms;
        Lines lines;
    };
    const Json full = terms_of("regular", "09:00", "18:00", 60);
    const Json part = terms_of("part_time", "09:00", "13:00", 0);
    std::vector<Shift> with_holiday = days_from_monday(5, "09:00", "18:00", 60);
    with_holiday.push_back({ "2026-04-12", "09:00", "18:00", 60, true });
    std::vector<Shift> forty_one = days_from_monday(5, "09:00", "18:00", 60);
    forty_one.push_back({ "2026-04-11", "09:00", "10:00", 0 });
    const std::vector<Case> cases = {
        // 5 × 8 h, then 1 h on Saturday: the 41st hour, 60 min × 10,000 / 60 × 0.5 = 5,000.
        { "the 41st hour", forty_one, full, { { "2026-04-11", "주40시간 초과", 5000 } } },
        // Six days of 8 h: Saturday's 480 minutes lie past the 40 hours: 40,000.
        { "a sixth day of 8 h", days_from_monday(6, "09:00", "18:00", 60), full, { { "2026-04-11", "주40시간 초과", 40000 } } },
        // 5 × 9 h: each day's ninth hour is daily overtime already; 40 plain hours remain.
        { "daily overtime is not counted twice", days_from_monday(5, "09:00", "19:00", 60), full, {} },
        { "holiday work stays out of the 40 hours", with_holiday, full, {} },
        // Part-time, 4 h contracted: 6 h on Monday is 120 minutes beyond (10,000); 10 h on
        // Tuesday is 240 beyond up to eight hours (20,000), its last two hours daily overtime.
        { "a part-time worker's extra minutes",
            { { "2026-04-06", "09:00", "15:30", 30 }, { "2026-04-07", "09:00", "20:00", 60 } }, part,
            { { "2026-04-06", "초과근로", 10000 }, { "2026-04-07", "초과근로", 20000 } } },
        // Saturday is no contracted day: all three hours are beyond it, 15,000.
        { "part-time work on a day off", { { "2026-04-11", "10:00", "13:00", 0 } }, part,
            { { "2026-04-11", "초과근로", 15000 } } },
        { "within the contracted hours nothing", days_from_monday(5, "09:00", "13:00", 0), part, {} },
        { "a multiplier of 1.0 adds no line", days_from_monday(6, "09:00", "18:00", 60),
            terms_of("regular", "09:00", "18:00", 60, 1.0), {} },
    };
    for (const Case& c : cases) {
        Json lines = five_or_more_premium_lines(priced(c.shifts, c.terms), resolver_of(c.terms), "2026-04-01", "2026-04-30");
        ASSERT_EQ(lines.size(), c.lines.size()) << c.name << lines.dump();
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(lines[i]["date"], std::get<0>(c.lines[i])) << c.name;
            EXPECT_EQ(lines[i]["start"], std::get<1>(c.lines[i])) << c.name;
            EXPECT_EQ(lines[i]["overtimePay"], std::get<2>(c.lines[i])) << c.name;
            EXPECT_EQ(lines[i]["totalPay"], std::get<2>(c.lines[i])) << c.name;
            EXPECT_EQ(lines[i]["workHours"], 0) << c.name; // the shift's own line paid the minutes once
        }
    }
}

TEST(FiveOrMorePremiums, AWeekAcrossTwoMonthsPaysInTheMonthOfTheDayWorked)
{
    // Monday 30 March to Saturday 4 April, 8 h a day: the 40 hours fill by Friday 3 April,
    // Saturday's 480 minutes (40,000 won) are April's, and March owes nothing of the week.
    const Json full = terms_of("regular", "09:00", "18:00", 60);
    std::vector<Shift> shifts;
    for (const char* date : { "2026-03-30", "2026-03-31", "2026-04-01", "2026-04-02", "2026-04-03", "2026-04-04" })
        shifts.push_back({ date, "09:00", "18:00", 60 });
    Json items = priced(shifts, full);
    EXPECT_TRUE(five_or_more_premium_lines(items, resolver_of(full), "2026-03-01", "2026-03-31").empty());
    Json april = five_or_more_premium_lines(items, resolver_of(full), "2026-04-01", "2026-04-30");
    ASSERT_EQ(april.size(), 1u);
    EXPECT_EQ(april[0]["date"], "2026-04-04");
    EXPECT_EQ(april[0]["totalPay"], 40000);

    EXPECT_TRUE(low_premium_multiplier(terms_of("regular", "09:00", "18:00", 60, 1.2)));
    EXPECT_FALSE(low_premium_multiplier(full));
}
