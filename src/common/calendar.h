// Calendar dates, months and times of day as the program writes them (YYYY-MM-DD, YYYY-MM,
// HH:MM), and the shift arithmetic built on them. Weeks run Monday to Sunday; weekday
// numbers run from 0 (Monday) to 6 (Sunday).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolva {

// A day of the proleptic Gregorian calendar.
struct Date {
    int year = 1970;
    int month = 1;
    int day = 1;
    auto operator<=>(const Date&) const = default;
};

// Reads a valid date written exactly YYYY-MM-DD; anything else is a ValidationError.
Date parse_date(std::string_view text);
// The same reading without the failure.
std::optional<Date> try_parse_date(std::string_view text);
// YYYY-MM-DD.
std::string format_date(const Date& date);

bool is_leap_year(int year);
int days_in_month(int year, int month);

// Days since 1970-01-01 (negative before), and back.
int64_t day_number(const Date& date);
Date date_from_day_number(int64_t days);

Date add_days(const Date& date, int64_t days);
// The same for a date as it is written: the YYYY-MM-DD `days` days after `date`, or the text
// unchanged when it is not a date.
std::string add_days(std::string_view date, int64_t days);
// Whole days from `from` to `to` (negative when `to` is earlier).
int64_t days_between(const Date& from, const Date& to);
// 0 for Monday … 6 for Sunday.
int weekday(const Date& date);
// The Monday that names the week of the date.
Date week_monday(const Date& date);

// A calendar month and its first and last day.
struct MonthRange {
    int year = 1970;
    int month = 1;
    Date first;
    Date last;
};
// Reads a month written exactly YYYY-MM; anything else is a ValidationError.
MonthRange parse_month(std::string_view text);
MonthRange month_of(const Date& date);
// YYYY-MM.
std::string format_month(int year, int month);

// Minutes after midnight of a time of day written exactly HH:MM (00:00 … 23:59); anything
// else is a ValidationError.
int parse_time_of_day(std::string_view text);

// Whole minutes from start to end; an end at or before the start lies on the next day, so
// the result is 1 … 1440 (equal times are a full day).
int minutes_between(std::string_view start, std::string_view end);

// Minutes of the shift from start to end (placed as minutes_between does) that fall in the
// night window 22:00–06:00 of any calendar day the shift touches. 05:00–23:00 gives 120.
int night_minutes_between(std::string_view start, std::string_view end);

}
