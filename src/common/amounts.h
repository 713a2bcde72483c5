// The ranges a payroll accepts for the numbers a request brings: hourly wages, break minutes,
// premium multipliers and deductions. Every check names the field in its Korean message, and
// the limits keep every later product of wage, minutes and multiplier far inside int64 and
// exactly representable in a double.
#pragma once

#include "common/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolva {

inline constexpr int64_t MAX_HOURLY_WAGE = 1'000'000;
inline constexpr int64_t MAX_BREAK_MINUTES = 1440;
inline constexpr double MIN_MULTIPLIER = 1.0;
inline constexpr double MAX_MULTIPLIER = 3.0;
// Far above any month of pay (24 h × 31 days × the highest wage × the highest multiplier is
// about 2.3 billion won), small enough that sums of a few thousand lines cannot overflow.
inline constexpr int64_t MAX_DEDUCTION = 100'000'000'000;

// 1 … 1,000,000 won: "{label}은 1원 이상 1,000,000원 이하로 입력하세요."
int64_t checked_hourly_wage(int64_t wage, const std::string& label = "시급");

// 0 … 1,440 minutes: "{label}은 0분 이상 1,440분 이하로 입력하세요."
int64_t checked_break_minutes(int64_t minutes, const std::string& label = "휴게시간");

// 1.0 … 3.0: "{label}은 1.0배 이상 3.0배 이하로 입력하세요."
double checked_multiplier(double value, const std::string& label);

// A deduction of a request: a whole number from 0 (absent → 0); the message names the field.
int64_t checked_deduction(const Json& value);

// Refuses deductions above the gross pay they are taken from.
void check_deduction_within_gross(int64_t deductions, int64_t gross_pay);

}
