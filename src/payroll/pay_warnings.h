// Warnings that travel with pay wherever it is shown: a day paid below the statutory minimum
// wage of its year, a shift without the break the law asks for (근로기준법 제54조), a contract of
// 15 hours a week or more that names no weekly holiday. They are warnings, not refusals: the
// record is saved as entered and the owner sees what to mend. Pure rules over records.
#pragma once

#include "common/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolva::payroll {

// The hourly minimum wage in force in a year. A year past the table takes the latest known
// year's wage (`year` then names that year, `asked_year` the one asked for); a year before the
// table takes the earliest.
struct MinimumWage {
    int asked_year = 0;
    int year = 0;
    int64_t hourly_wage = 0;
    bool beyond_table() const { return asked_year > year; }
};
MinimumWage minimum_wage_in(int year);
// For a date YYYY-MM-DD (its year); nothing when the text does not begin with a year.
std::optional<MinimumWage> minimum_wage_on(const std::string& date);

// One warning per wage and minimum-wage year found among the work lines (weekly holiday
// lines carry no wage of their own here), naming the days and the shortfall:
// "최저임금 미달: 2026-04-01, 2026-04-02 시급 10,000원이 2026년 최저임금 10,320원보다 320원 적습니다."
std::vector<std::string> minimum_wage_warnings(const Json& items);

// The break a shift of `start`–`end` (HH:MM, over midnight when the end is not later) with
// `break_minutes` needs and lacks: worked time of 4 hours or more with less than 30 minutes,
// or 8 hours or more with less than an hour. `label` prefixes the message ("2026-04-01 ").
std::optional<std::string> break_warning(const std::string& start, const std::string& end, int64_t break_minutes,
    const std::string& label = "");

// The break warnings of the enabled days of a weekly pattern ("0" … "6").
std::vector<std::string> pattern_break_warnings(const Json& weekly_pattern);

// Scheduled minutes of the enabled days of a weekly pattern.
int64_t pattern_weekly_minutes(const Json& weekly_pattern);

inline constexpr const char* NO_WEEKLY_HOLIDAY_WARNING = "주휴일이 정해지지 않아 주휴수당이 0원으로 계산됩니다.";

// The warning of terms of 15 hours a week or more that name no weekly holiday day.
std::optional<std::string> weekly_holiday_day_warning(const Json& terms);

// The holiday day a new contract proposes, as a weekday key: Sunday when the pattern leaves it
// free (so Sunday for a Mon–Fri pattern), else the first day off after the last working day
// (Monday for Wed–Sun); "" when the pattern works every day or none.
std::string proposed_weekly_holiday_day(const Json& weekly_pattern);

// Everything a contract's terms warn of: the minimum wage in the years from `start_date` to
// `until` (YYYY-MM-DD, both inclusive) at `hourly_wage`, the pattern's breaks and the missing
// weekly holiday day.
std::vector<std::string> contract_terms_warnings(const Json& terms, const std::string& until);

}
