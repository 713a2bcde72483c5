// Severance pay (퇴직금): whether a retiring worker is owed it, the average wage it is paid on
// and the estimate, each figure with the formula that produced it. Everything here is pure:
// the caller gathers the employment's days, its scheduled hours and the confirmed wage lines.
//
// The rules, as the severance law and the Labour Standards Act define them:
//   - Owed after continuous service of one year or more. Service in four-week stretches whose
//     scheduled hours average under 15 a week does not count towards it (nor towards the days
//     the estimate pays), so a worker whose hours dropped only at the end keeps the years
//     worked at 15 hours or more.
//   - The average wage is the wages of the three calendar months before the day after the last
//     day of work, divided by the calendar days of that period. When the ordinary wage of a day
//     (hourly wage × the scheduled hours of a day) is higher, it is the average wage.
//   - The estimate is average daily wage × 30 × days of service / 365.
#pragma once

#include "common/calendar.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolva::payroll {

// One dated amount of a confirmed statement (a work line, a weekly holiday line or any other
// line kind): the wages actually paid for work on that date.
struct WageLine {
    Date date;
    int64_t amount = 0;
};

struct SeveranceInputs {
    Date hire_date; // the first day of the continuous employment
    Date last_day;  // the last day of work (the retirement date, or the day the estimate assumes)
    // Scheduled minutes of each day from hire_date to last_day, in order (one per day).
    std::vector<int> scheduled_minutes;
    int64_t hourly_wage = 0; // the ordinary hourly wage in force on the last day
    std::vector<WageLine> wage_lines; // lines outside the three-month period are ignored
};

// 15 hours a week, the threshold of the severance law.
inline constexpr int SEVERANCE_WEEKLY_MINUTES = 15 * 60;

struct SeveranceEstimate {
    bool eligible = false;
    std::string reason;          // why not owed, or why owed, in Korean
    int64_t service_days = 0;    // days of service that count
    int64_t excluded_days = 0;   // days in stretches under 15 hours a week
    double last_four_weeks_weekly_hours = 0; // average over the last 28 days (or fewer)
    Date period_first;           // the three-month period of the average wage
    Date period_last;
    int64_t period_days = 0;
    int64_t period_wages = 0;
    double average_daily_wage = 0;   // period_wages / period_days
    double ordinary_daily_minutes = 0; // the scheduled minutes of one day (weekly / 5, at most 8 h)
    double ordinary_daily_wage = 0;
    bool ordinary_wage_floor = false; // the ordinary wage was higher and is used
    double applied_daily_wage = 0;
    int64_t estimate = 0;        // 0 when not owed
    // Formulas in words for the screen, in the order of the figures above.
    std::string service_formula;
    std::string hours_formula;
    std::string average_formula;
    std::string ordinary_formula;
    std::string estimate_formula;
};

// The day the worker completes one year: the anniversary of the hire date less one day
// (a 29 February hire completes on 28 February).
Date one_year_completed_on(const Date& hire_date);

// Refuses (ValidationError) a last day before the hire date or a minutes list of the wrong
// length.
SeveranceEstimate estimate_severance(const SeveranceInputs& inputs);

// The day by which severance must be paid: 14 days after the retirement date.
Date severance_due_date(const Date& retirement_date);

}
