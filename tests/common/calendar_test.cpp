// Dates, months and shift minutes, including the leap years and midnight crossings that
// naive arithmetic gets wrong.
#include "common/calendar.h"
#include "common/errors.h"

#include <gtest/gtest.h>

using namespace tolva;

// Checks the calendar functions against tables of known answers and then against each other.
// Written dates become Date values through parse_date, day numbers count from 1970-01-01 as zero,
// and weekdays count from Monday as zero. The tables fix the absolute values, while the long
// day-by-day walk takes its start from the functions themselves and proves the steps between days.
// The last tests turn from dates to HH:MM times, where a shift may run past midnight. No test
// leaves state for another.
TEST(Calendar, ParsesOnlyValidDatesWrittenYyyyMmDd)
{
    EXPECT_EQ(parse_date("2024-02-29"), (Date{2024, 2, 29}));
    EXPECT_EQ(format_date(parse_date("0999-12-31")), "0999-12-31");
    for (const char* bad : {"2025-02-29", "1900-02-29", "2025-13-01", "2025-04-31", "2025-4-01", "20250401",
             "2025-04-01T00:00", " 2025-04-01", "2025/04/01", "", "0000-01-01"})
        EXPECT_THROW(parse_date(bad), ValidationError) << bad;
}

TEST(Calendar, DayArithmeticAndWeekdays)
{
    EXPECT_EQ(add_days(parse_date("2024-02-28"), 1), parse_date("2024-02-29"));
    EXPECT_EQ(add_days(parse_date("2023-02-28"), 1), parse_date("2023-03-01"));
    EXPECT_EQ(add_days(parse_date("2025-12-31"), 1), parse_date("2026-01-01"));
    EXPECT_EQ(add_days(parse_date("2025-01-01"), -1), parse_date("2024-12-31"));
    // A hundred years give 36500 days plus the 25 leap days of 2000, 2004 and so on to 2096; 2100
    // is not reached.
    EXPECT_EQ(days_between(parse_date("2000-01-01"), parse_date("2100-01-01")), 36525);
    EXPECT_EQ(date_from_day_number(day_number(parse_date("1969-12-31"))), parse_date("1969-12-31"));
    EXPECT_EQ(weekday(parse_date("2025-06-02")), 0); // Monday
    EXPECT_EQ(weekday(parse_date("2025-06-08")), 6); // Sunday
    EXPECT_EQ(weekday(parse_date("1969-12-29")), 0);
    EXPECT_EQ(week_monday(parse_date("2025-06-08")), parse_date("2025-06-02"));
    EXPECT_EQ(week_monday(parse_date("2025-01-01")), parse_date("2024-12-30"));
}

TEST(Calendar, DayNumbersAndWeekdaysOfKnownDates)
{
    struct Case { const char* date; int64_t number; int weekday; };
    // Day numbers before 1970 are negative, where the % of C++ can give a negative remainder too.
    // For 1899-12-31, (-25568 + 3) % 7 is -1, yet the weekday must be 6.
    for (auto c : std::initializer_list<Case>{{"0001-01-01", -719162, 0}, {"1600-02-29", -135081, 1},
             {"1899-12-31", -25568, 6}, {"1900-02-28", -25509, 2}, {"1900-03-01", -25508, 3}, {"1969-12-31", -1, 2},
             {"1970-01-01", 0, 3}, {"2000-02-29", 11016, 1}, {"2000-03-01", 11017, 2}, {"2024-02-29", 19782, 3},
             {"2100-03-01", 47541, 0}, {"9999-12-31", 2932896, 4}}) {
        Date date = parse_date(c.date);
        EXPECT_EQ(day_number(date), c.number) << c.date;
        // Starts from the number in the table, not from day_number's result, so errors that cancel
        // out between the two functions still show.
        EXPECT_EQ(date_from_day_number(c.number), date) << c.date;
        EXPECT_EQ(weekday(date), c.weekday) << c.date;
    }
}

TEST(Calendar, AddDaysOverMonthEndsLeapYearsAndYearEnds)
{
    struct Case { const char* from; int64_t days; const char* to; };
    // Steps are signed and cross whole years: 2024-12-31 less 366 days is 2023-12-31 because 2024
    // has a leap day, and 1461 days are 4 × 365 + 1.
    for (auto c : std::initializer_list<Case>{{"1900-02-28", 1, "1900-03-01"}, {"2000-02-28", 1, "2000-02-29"},
             {"2000-02-29", 1, "2000-03-01"}, {"2024-03-01", -1, "2024-02-29"}, {"2023-03-01", -1, "2023-02-28"},
             {"2100-02-28", 1, "2100-03-01"}, {"2025-12-31", 1, "2026-01-01"}, {"2026-01-01", -1, "2025-12-31"},
             {"2024-01-31", 29, "2024-02-29"}, {"2025-01-31", 28, "2025-02-28"}, {"2024-12-31", -366, "2023-12-31"},
             {"2026-12-31", 364, "2027-12-30"}, {"2024-02-29", 365, "2025-02-28"}, {"2024-02-29", 1461, "2028-02-29"},
             {"1999-12-31", 1, "2000-01-01"}, {"1970-01-01", -1, "1969-12-31"}, {"2025-06-30", 1, "2025-07-01"},
             {"2025-04-30", -30, "2025-03-31"}, {"2025-04-30", 0, "2025-04-30"}}) {
        EXPECT_EQ(format_date(add_days(parse_date(c.from), c.days)), c.to) << c.from << " + " << c.days;
        EXPECT_EQ(add_days(std::string(c.from), c.days), c.to) << c.from << " + " << c.days;
        EXPECT_EQ(days_between(parse_date(c.from), parse_date(c.to)), c.days) << c.from << " .. " << c.to;
    }
    // The written form moves only a text that is a date.
    for (const char* text : {"not a date", "", "2025-02-29", "2025-06-01T09:00"})
        EXPECT_EQ(add_days(std::string(text), 3), text) << text;
}

TEST(Calendar, MonthLengthsAndLeapYears)
{
    struct Case { int year; int month; int days; };
    for (auto c : std::initializer_list<Case>{{2024, 2, 29}, {2025, 2, 28}, {1900, 2, 28}, {2000, 2, 29},
             {2100, 2, 28}, {2400, 2, 29}, {2025, 1, 31}, {2025, 4, 30}, {2025, 6, 30}, {2025, 7, 31},
             {2025, 9, 30}, {2025, 11, 30}, {2025, 12, 31}})
        EXPECT_EQ(days_in_month(c.year, c.month), c.days) << c.year << "-" << c.month;
    for (int year : {1600, 2000, 2024, 2028, 2400})
        EXPECT_TRUE(is_leap_year(year)) << year;
    // 1700, 1900 and 2100 divide by 4 but also by 100 and not by 400, so they have no leap day;
    // 1600, 2000 and 2400 above do.
    for (int year : {1700, 1900, 2023, 2025, 2100})
        EXPECT_FALSE(is_leap_year(year)) << year;
}

// Four centuries and more, day by day: each day's number is one more than the day before's, it
// reads back as the same date, the weekdays cycle, and a month turns after its last day.
TEST(Calendar, EveryDayFollowsTheDayBefore)
{
    Date date = parse_date("1599-12-01");
    // Number and weekday are asked for once and from then on only counted up, so the later answers
    // are checked against plain counting rather than against themselves.
    int64_t number = day_number(date);
    int day_of_week = weekday(date);
    while (date < parse_date("2401-03-01")) {
        Date next = add_days(date, 1);
        ++number;
        day_of_week = (day_of_week + 1) % 7;
        bool month_turns = date.day == days_in_month(date.year, date.month);
        // Built without add_days: 1600-02-28 goes to the 29th, 1700-02-28 to 1 March, and
        // 1599-12-31 to 1 January 1600.
        Date expected = !month_turns ? Date{date.year, date.month, date.day + 1}
            : date.month == 12 ? Date{date.year + 1, 1, 1}
                                 : Date{date.year, date.month + 1, 1};
        // Asserts end the walk at the first wrong day; expectations would go on and could report
        // failures over more than 290,000 days.
        ASSERT_EQ(next, expected) << format_date(date);
        ASSERT_EQ(day_number(next), number) << format_date(next);
        ASSERT_EQ(date_from_day_number(number), next) << number;
        ASSERT_EQ(weekday(next), day_of_week) << format_date(next);
        date = next;
    }
}

TEST(Calendar, MonthRangesFollowTheCalendar)
{
    EXPECT_EQ(parse_month("2024-02").last, parse_date("2024-02-29"));
    EXPECT_EQ(parse_month("2100-02").last, parse_date("2100-02-28"));
    EXPECT_EQ(parse_month("2025-12").first, parse_date("2025-12-01"));
    EXPECT_EQ(parse_month("2025-12").last, parse_date("2025-12-31"));
    EXPECT_EQ(format_month(2025, 3), "2025-03");
    for (const char* bad : {"2025-13", "2025-1", "2025-00", "202501", "2025-01-01", ""})
        EXPECT_THROW(parse_month(bad), ValidationError) << bad;
}

TEST(Calendar, MinutesBetweenWrapsAtOrBeforeTheStart)
{
    struct Case { const char* start; const char* end; int minutes; };
    // An end at or before the start belongs to the next day: 18:00 to 04:00 is 240 - 1080 + 1440 =
    // 600. Equal times mean a full day, 1440, not zero.
    for (auto c : std::initializer_list<Case>{{"09:00", "18:00", 540}, {"18:00", "04:00", 600},
             {"10:00", "10:00", 1440}, {"00:00", "00:00", 1440}, {"23:59", "00:00", 1}, {"00:00", "23:59", 1439}})
        EXPECT_EQ(minutes_between(c.start, c.end), c.minutes) << c.start << "-" << c.end;
    for (const char* bad : {"9:00", "24:00", "12:60", "12-00", "12:00:00", ""})
        EXPECT_THROW(minutes_between(bad, "10:00"), ValidationError) << bad;
}

TEST(Calendar, NightMinutesCoverEveryNightTheShiftTouches)
{
    struct Case { const char* start; const char* end; int night; };
    // Night runs from 22:00 to 06:00. A shift from 05:00 to 23:00 touches two nights, one hour of
    // each, so 120; 02:00 to 01:00 takes 240 minutes up to 06:00 and 180 from 22:00.
    for (auto c : std::initializer_list<Case>{
             {"20:00", "02:00", 240}, {"05:00", "23:00", 120}, {"09:00", "09:00", 480}, {"23:00", "07:00", 420},
             {"22:00", "06:00", 480}, {"00:00", "06:00", 360}, {"06:00", "22:00", 0}, {"21:00", "21:00", 480},
             {"02:00", "01:00", 420}, {"22:00", "22:30", 30}, {"04:00", "23:30", 210}})
        EXPECT_EQ(night_minutes_between(c.start, c.end), c.night) << c.start << "-" << c.end;
}
