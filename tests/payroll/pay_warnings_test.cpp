// The warnings that travel with pay: the minimum wage of each work date's year (a year past the
// table judged by the latest known one), the breaks of 근로기준법 제54조, a contract of 15 hours
// a week or more without a weekly holiday day, and the holiday day a new contract proposes.
#include "payroll/pay_warnings.h"

#include <gtest/gtest.h>

using namespace tolva;
using namespace tolva::payroll;

namespace {

// One pay line cut down to the four keys these tests need. The start is a parameter because it
// also marks a weekly holiday line, which carries "주휴" there instead of a time.
Json work(const std::string& date, int64_t wage, const std::string& start = "09:00")
{
    return { { "date", date }, { "start", start }, { "end", "13:00" }, { "hourlyWage", wage } };
}

// Builds a weekly pattern with the same hours on each listed day. Keys are the day numbers as
// text, counted from 0 for Monday to 6 for Sunday; a day not listed has no key at all, rather than
// one with enabled set to false.
Json pattern_of(const std::vector<int>& days, const std::string& start, const std::string& end, int64_t break_minutes = 0)
{
    // Starting from an object keeps an empty day list as {}; a default Json would be null.
    Json pattern = Json::object();
    for (int day : days)
        pattern[std::to_string(day)] = { { "enabled", true }, { "start", start }, { "end", end }, { "breakMinutes", break_minutes } };
    return pattern;
}

}

TEST(MinimumWage, TheTableByYearAndBeyondIt)
{
    // The year asked for and the year whose wage is used differ only outside the table.
    struct Case { int year; int used; int64_t wage; bool beyond; };
    // The two ends differ: 2021 takes the earliest row, 2022, without being marked as beyond the
    // table, while 2027 takes the latest, 2026, and is marked.
    for (const Case& c : std::vector<Case> { { 2021, 2022, 9160, false }, { 2022, 2022, 9160, false }, { 2023, 2023, 9620, false },
             { 2024, 2024, 9860, false }, { 2025, 2025, 10030, false }, { 2026, 2026, 10320, false },
             { 2027, 2026, 10320, true } }) {
        MinimumWage found = minimum_wage_in(c.year);
        EXPECT_EQ(found.year, c.used) << c.year;
        EXPECT_EQ(found.hourly_wage, c.wage) << c.year;
        EXPECT_EQ(found.beyond_table(), c.beyond) << c.year;
    }
    // An empty date has no year to look up, so the result is empty rather than the wage of some
    // default year.
    EXPECT_FALSE(minimum_wage_on("").has_value());
    // The year of the date decides, so the last day of December still has the 2025 wage and not
    // the 10,320 won of the next day.
    EXPECT_EQ(minimum_wage_on("2025-12-31")->hourly_wage, 10030);
}

TEST(MinimumWage, WarningsNameTheDaysAndTheShortfallPerYear)
{
    // The warnings are compared as whole texts and in order, so a change of wording, of date order
    // or of the thousands separator fails here.
    struct Case { const char* name; Json items; std::vector<std::string> warnings; };
    // A wage equal to the minimum gives no warning, which is why April 14 at 10,320 won is missing
    // from the mid-month text. The weekly holiday line has 9,000 won, below the 2026 minimum, so
    // only its start text can keep it out.
    const std::vector<Case> cases = {
        { "at the minimum, nothing", Json::array({ work("2026-04-01", 10320), work("2025-04-01", 10030) }), {} },
        // 10,000 won is 30 won short in 2025 and 320 won short in 2026: one warning per year.
        { "across a new year", Json::array({ work("2025-12-30", 10000), work("2025-12-31", 10000), work("2026-01-02", 10000) }),
            { "최저임금 미달: 2025-12-30, 2025-12-31 시급 10,000원이 2025년 최저임금 10,030원보다 30원 적습니다.",
                "최저임금 미달: 2026-01-02 시급 10,000원이 2026년 최저임금 10,320원보다 320원 적습니다." } },
        { "a revision mid-month: only the days at the lower wage",
            Json::array({ work("2026-04-14", 10320), work("2026-04-15", 10100), work("2026-04-16", 10100) }),
            { "최저임금 미달: 2026-04-15, 2026-04-16 시급 10,100원이 2026년 최저임금 10,320원보다 220원 적습니다." } },
        { "weekly holiday lines are not work days", Json::array({ work("2026-04-05", 9000, "주휴") }), {} },
        { "a year past the table says so", Json::array({ work("2027-01-04", 10000) }),
            { "최저임금 미달: 2027-01-04 시급 10,000원이 2026년 최저임금 10,320원보다 320원 적습니다. "
              "(2027년 최저임금이 아직 등록되지 않아 2026년 기준으로 확인했습니다.)" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(minimum_wage_warnings(c.items), c.warnings) << c.name;
}

TEST(BreakWarning, FourHoursNeedThirtyMinutesEightHoursAnHour)
{
    // From 8 hours on, the second text replaces the first; the two are not given together.
    const std::string four = "4시간 이상 근무에는 30분 이상의 휴게시간이 필요합니다 (근로기준법 제54조).";
    const std::string eight = "8시간 이상 근무에는 1시간 이상의 휴게시간이 필요합니다 (근로기준법 제54조).";
    // An empty warning stands for no result, matching the value_or("") in the check below.
    struct Case { const char* start; const char* end; int64_t rest; std::string warning; };
    // The limits apply to the time left after the break: 09:00–13:29 is 269 minutes, less 29 is
    // 240, exactly 4 hours and still 1 minute of rest short. An end earlier than the start falls
    // on the next day, so 22:00–06:00 is 480 minutes.
    const std::vector<Case> cases = {
        { "09:00", "12:59", 0, "" },       // 3 h 59 min worked
        { "09:00", "13:00", 0, four },     // 4 h worked without a break
        { "09:00", "13:29", 29, four },    // 4 h worked, 29 min
        { "09:00", "13:30", 30, "" },      // 4 h worked, 30 min
        { "09:00", "17:30", 30, eight },   // 8 h worked, 30 min
        { "09:00", "18:00", 59, eight },   // 8 h 1 min worked, 59 min
        { "09:00", "18:00", 60, "" },      // 8 h worked, an hour
        { "22:00", "06:00", 0, eight },    // overnight, 8 h worked
        { "22:00", "06:00", 60, "" },      // overnight, 7 h worked with an hour
    };
    for (const Case& c : cases)
        EXPECT_EQ(break_warning(c.start, c.end, c.rest).value_or(""), c.warning) << c.start << "–" << c.end << " " << c.rest;
    // The fourth argument is put in front of the text as it stands, so the caller supplies the
    // separating space.
    EXPECT_EQ(break_warning("09:00", "13:00", 0, "2026-04-01 ").value_or(""), "2026-04-01 " + four);
    // A pattern gives one warning for each day that falls short, led by the weekday name; days 0
    // and 2 come out as Monday and Wednesday.
    EXPECT_EQ(pattern_break_warnings(pattern_of({ 0, 2 }, "09:00", "13:00")),
        (std::vector<std::string> { "월요일: " + four, "수요일: " + four }));
}

TEST(WeeklyHolidayDay, WarningAndTheProposedDay)
{
    struct Case { const char* name; Json pattern; const char* day; bool warned; };
    // With no breaks, the weekly hours are days times span: 5 × 4 = 20, 5 × 3 = 15 and 4 × 3 = 12.
    // The limit itself counts, so 15 hours warns, and a day text that is not a known key counts as
    // no day.
    const std::vector<Case> cases = {
        { "20 h without a day", pattern_of({ 0, 1, 2, 3, 4 }, "09:00", "13:00"), "", true },
        { "20 h with Sunday", pattern_of({ 0, 1, 2, 3, 4 }, "09:00", "13:00"), "sun", false },
        { "exactly 15 h without a day", pattern_of({ 0, 1, 2, 3, 4 }, "09:00", "12:00"), "", true },
        { "12 h without a day: no 주휴 is owed", pattern_of({ 0, 1, 2, 3 }, "09:00", "12:00"), "", false },
        { "a key that is no weekday", pattern_of({ 0, 1, 2, 3, 4 }, "09:00", "13:00"), "sunday", true },
    };
    for (const Case& c : cases) {
        // The pattern goes in as JSON text here and as an object in the check after the loop, so
        // both forms must be read.
        Json terms = { { "weekly_holiday_pay_day", c.day }, { "weekly_pattern", c.pattern.dump() } };
        EXPECT_EQ(weekly_holiday_day_warning(terms).has_value(), c.warned) << c.name;
    }
    EXPECT_EQ(weekly_holiday_day_warning({ { "weekly_holiday_pay_day", "" },
                  { "weekly_pattern", pattern_of({ 0, 1, 2, 3, 4 }, "09:00", "13:00") } }).value_or(""),
        "주휴일이 정해지지 않아 주휴수당이 0원으로 계산됩니다.");

    // Sunday is proposed whenever it is free. Working days 2 to 6 include it and leave Monday and
    // Tuesday, of which Monday is taken; with no day free, or no working day at all, the proposal
    // is empty.
    struct Proposal { std::vector<int> days; const char* day; };
    for (const Proposal& p : std::vector<Proposal> { { { 0, 1, 2, 3, 4 }, "sun" }, { { 0, 1, 2, 3, 4, 5 }, "sun" },
             { { 1, 3, 5 }, "sun" }, { { 2, 3, 4, 5, 6 }, "mon" }, { { 0, 1, 2, 3, 4, 5, 6 }, "" }, { {}, "" } })
        EXPECT_EQ(proposed_weekly_holiday_day(pattern_of(p.days, "09:00", "13:00")), p.day);
}
