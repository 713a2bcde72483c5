// Dates, months and shift minutes, including the leap years and midnight crossings that
// naive arithmetic gets wrong.
#include "common/calendar.h"
#include "common/errors.h"

#include <gtest/gtest.h>

using namespace tolva;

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
    EXPECT_EQ(days_between(parse_date("2000-01-01"), parse_date("2100-01-01")), 36525);
    EXPECT_EQ(date_from_day_number(day_number(parse_date("1969-12-31"))), parse_date("1969-12-31"));
    EXPECT_EQ(weekday(parse_date("2025-06-02")), 0); // Monday
    EXPECT_EQ(weekday(parse_date("2025-06-08")), 6); // Sunday
    EXPECT_EQ(weekday(parse_date("1969-12-29")), 0);
    EXPECT_EQ(week_monday(parse_date("2025-06-08")), parse_date("2025-06-02"));
    EXPECT_EQ(week_monday(parse_date("2025-01-01")), parse_date("2024-12-30"));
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
    for (auto c : std::initializer_list<Case>{{"09:00", "18:00", 540}, {"18:00", "04:00", 600},
             {"10:00", "10:00", 1440}, {"00:00", "00:00", 1440}, {"23:59", "00:00", 1}, {"00:00", "23:59", 1439}})
        EXPECT_EQ(minutes_between(c.start, c.end), c.minutes) << c.start << "-" << c.end;
    for (const char* bad : {"9:00", "24:00", "12:60", "12-00", "12:00:00", ""})
        EXPECT_THROW(minutes_between(bad, "10:00"), ValidationError) << bad;
}

TEST(Calendar, NightMinutesCoverEveryNightTheShiftTouches)
{
    struct Case { const char* start; const char* end; int night; };
    for (auto c : std::initializer_list<Case>{
             {"20:00", "02:00", 240}, {"05:00", "23:00", 120}, {"09:00", "09:00", 480}, {"23:00", "07:00", 420},
             {"22:00", "06:00", 480}, {"00:00", "06:00", 360}, {"06:00", "22:00", 0}, {"21:00", "21:00", 480},
             {"02:00", "01:00", 420}, {"22:00", "22:30", 30}, {"04:00", "23:30", 210}})
        EXPECT_EQ(night_minutes_between(c.start, c.end), c.night) << c.start << "-" << c.end;
}
