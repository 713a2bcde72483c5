// The program's calendar arithmetic, on std::chrono's civil calendar (no time zones involved;
// the clock counts its moments' days here too), and the minute arithmetic of shifts that may
// run past midnight.
#include "common/calendar.h"

#include "common/errors.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace tolva {

namespace {

namespace chr = std::chrono;

// Counted as days, a day past its month's end runs on into the next month (std::chrono's rule
// for a valid year and month), which the clock's reading of moments has always relied on.
chr::year_month_day civil(const Date& date)
{
    return chr::year { date.year } / chr::month { static_cast<unsigned>(date.month) }
        / chr::day { static_cast<unsigned>(date.day) };
}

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
    return chr::year { year }.is_leap();
}

int days_in_month(int year, int month)
{
    return static_cast<int>(unsigned { (chr::year { year } / chr::month { static_cast<unsigned>(month) } / chr::last).day() });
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
    return chr::sys_days { civil(date) }.time_since_epoch().count();
}

Date date_from_day_number(int64_t days)
{
    chr::year_month_day civil { chr::sys_days { chr::days { days } } };
    return Date { static_cast<int>(civil.year()), static_cast<int>(unsigned { civil.month() }),
        static_cast<int>(unsigned { civil.day() }) };
}

Date add_days(const Date& date, int64_t days)
{
    return date_from_day_number(day_number(date) + days);
}

std::string add_days(std::string_view date, int64_t days)
{
    auto day = try_parse_date(date);
    return day ? format_date(add_days(*day, days)) : std::string(date);
}

int64_t days_between(const Date& from, const Date& to)
{
    return day_number(to) - day_number(from);
}

int weekday(const Date& date)
{
    return static_cast<int>(chr::weekday { chr::sys_days { civil(date) } }.iso_encoding()) - 1;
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
