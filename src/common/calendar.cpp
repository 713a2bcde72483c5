// Calendar arithmetic on civil dates (days-from-civil counting, no time zones involved) and
// the minute arithmetic of shifts that may run past midnight.
#include "common/calendar.h"

#include "common/errors.h"

#include <algorithm>
#include <cstdio>

namespace tolva {

namespace {

bool is_digits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int digits_value(std::string_view text)
{
    int value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return value;
}

}

bool is_leap_year(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month)
{
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && is_leap_year(year))
        return 29;
    return lengths[month - 1];
}

std::optional<Date> try_parse_date(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    auto y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
    if (!is_digits(y) || !is_digits(m) || !is_digits(d))
        return std::nullopt;
    Date date{digits_value(y), digits_value(m), digits_value(d)};
    if (date.year < 1 || date.month < 1 || date.month > 12 || date.day < 1
        || date.day > days_in_month(date.year, date.month))
        return std::nullopt;
    return date;
}

Date parse_date(std::string_view text)
{
    if (auto date = try_parse_date(text))
        return *date;
    throw ValidationError("날짜 형식이 올바르지 않습니다 (YYYY-MM-DD): " + std::string(text));
}

std::string format_date(const Date& date)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
    return buffer;
}

int64_t day_number(const Date& date)
{
    // Counting in eras of 400 years that begin on 1 March, so the leap day ends each year.
    int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t year_of_era = y - era * 400;
    int64_t month_index = date.month > 2 ? date.month - 3 : date.month + 9;
    int64_t day_of_year = (153 * month_index + 2) / 5 + date.day - 1;
    int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

Date date_from_day_number(int64_t days)
{
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t day_of_era = days - era * 146097;
    int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    int64_t month_index = (5 * day_of_year + 2) / 153;
    int day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
    int month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
    int year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
    return Date{year, month, day};
}

Date add_days(const Date& date, int64_t days)
{
    return date_from_day_number(day_number(date) + days);
}

int64_t days_between(const Date& from, const Date& to)
{
    return day_number(to) - day_number(from);
}

int weekday(const Date& date)
{
    // 1970-01-01 was a Thursday (3).
    int64_t n = (day_number(date) + 3) % 7;
    return static_cast<int>(n < 0 ? n + 7 : n);
}

Date week_monday(const Date& date)
{
    return add_days(date, -weekday(date));
}

MonthRange month_of(const Date& date)
{
    MonthRange range;
    range.year = date.year;
    range.month = date.month;
    range.first = Date{date.year, date.month, 1};
    range.last = Date{date.year, date.month, days_in_month(date.year, date.month)};
    return range;
}

MonthRange parse_month(std::string_view text)
{
    bool shaped = text.size() == 7 && text[4] == '-' && is_digits(text.substr(0, 4)) && is_digits(text.substr(5, 2));
    int year = shaped ? digits_value(text.substr(0, 4)) : 0;
    int month = shaped ? digits_value(text.substr(5, 2)) : 0;
    if (!shaped || year < 1 || month < 1 || month > 12)
        throw ValidationError("월 형식이 올바르지 않습니다 (YYYY-MM): " + std::string(text));
    return month_of(Date{year, month, 1});
}

std::string format_month(int year, int month)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d", year, month);
    return buffer;
}

int parse_time_of_day(std::string_view text)
{
    bool shaped = text.size() == 5 && text[2] == ':' && is_digits(text.substr(0, 2)) && is_digits(text.substr(3, 2));
    int hour = shaped ? digits_value(text.substr(0, 2)) : 0;
    int minute = shaped ? digits_value(text.substr(3, 2)) : 0;
    if (!shaped || hour > 23 || minute > 59)
        throw ValidationError("시간 형식이 올바르지 않습니다 (HH:MM): " + std::string(text));
    return hour * 60 + minute;
}

int minutes_between(std::string_view start, std::string_view end)
{
    int from = parse_time_of_day(start);
    int to = parse_time_of_day(end);
    if (to <= from)
        to += 1440;
    return to - from;
}

int night_minutes_between(std::string_view start, std::string_view end)
{
    // Minutes on an axis whose 0 is midnight of the shift's first day; the shift ends on
    // that day or the next, so the night windows of days -1, 0 and 1 are all it can meet.
    int from = parse_time_of_day(start);
    int to = from + minutes_between(start, end);
    int total = 0;
    for (int day = -1; day <= 1; ++day) {
        int window_start = day * 1440 + 22 * 60;
        int window_end = window_start + 8 * 60;
        int overlap = std::min(to, window_end) - std::max(from, window_start);
        if (overlap > 0)
            total += overlap;
    }
    return total;
}

}
