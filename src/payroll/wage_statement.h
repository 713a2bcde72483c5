// The wage statement (임금명세서) a worker receives with each payment: name, pay date, the
// total, every component with its amount and how it was calculated in words ("기본 38.5시간 ×
// 10,320원", "야간 2시간 × 10,320원 × 0.5", "주휴 8시간 × 10,320원"), each deduction, the days
// and hours worked. It is built from a stored payslip or, where the owner chooses, from the
// month's confirmed payroll statement; issuing stores the built copy with the payslip, and
// that copy is all a worker account ever reads.
#pragma once

#include "common/json.h"
#include "records/revisions.h"
#include "store/db.h"

#include <cstdint>
#include <string>

namespace tolva::payroll {

// Where an issued wage statement's figures come from (see default_wage_statement_source).
inline constexpr const char* WAGE_SOURCE_PAYSLIP = "payslip";
inline constexpr const char* WAGE_SOURCE_CONFIRMED = "confirmed";

// "10,320원", "-500원".
std::string won_text(int64_t amount);
// Minutes as hours and minutes, so that a formula multiplies out: 758 → "12시간 38분",
// 480 → "8시간", 45 → "45분", 239.8 → "3시간 59.8분".
std::string hours_text(double minutes);
// A premium rate as a share of the wage: 0.5 → "50%", 1.0 → "100%".
std::string premium_text(double rate);

// The earning lines of pay detail items: per component (기본급, 연장근로수당, 야간근로수당,
// 휴일근로수당, 주휴수당) and per hourly wage and rate, each {name, amount, formula}. Every
// formula multiplies out to its amount ("기본 12시간 38분 × 10,320원" is 130,376원). The basic
// line pays every worked minute once; overtime, night and holiday lines pay only their premium,
// written alike for every kind ("연장 1시간 × 10,320원 × 50%", "휴일 8시간 × 10,320원 × 100%"
// for a multiplier of 2.0). A last line "끝전 조정" carries the difference to `gross_pay` (the
// items were rounded to the won one by one) when there is one. The multipliers come from the
// terms in force on each item's date (the contract row's own terms without a resolver).
Json wage_statement_earnings(const Json& items, int64_t gross_pay, const Json& contract,
    const TermsResolver* resolver = nullptr);

// The counts the statement states beside the amounts: workDays (distinct dates of work lines),
// workHours, overtimeHours, nightHours, holidayHours (two decimals).
Json wage_statement_hours(const Json& items);

// The pay date of a month under the contract's pay-day rule, YYYY-MM-DD, or '' when the rule
// names no single date for a month (daily and weekly pay, a custom day that is not a number).
std::string wage_pay_date(const std::string& month, const std::string& pay_type, const std::string& pay_day_type,
    const std::string& pay_day_value);

// Where a statement's figures come from: "payslip" (the stored payslip, planned work: an
// estimate, labelled "예상") or "confirmed" (the month's confirmed payroll statement, the pay
// actually owed). Anything else: "임금명세서 기준을 확인하세요.".
void check_wage_statement_source(const std::string& source);

// The source when none is chosen: "confirmed" once the month has ended (its last day before
// `today`), else "payslip". A past month is never issued from the plan by default.
std::string default_wage_statement_source(const std::string& month, const std::string& today);

// Builds the statement of a payslip from the chosen source ("" takes the default above);
// `pay_date` '' takes the contract's rule. Refuses an unknown payslip ("급여명세서를 찾을 수
// 없습니다."), a confirmed source that was never calculated, and a pay date that is not
// YYYY-MM-DD.
Json build_wage_statement(store::Database& db, const std::string& payslip_id, const std::string& source,
    const std::string& pay_date);

// Builds and stores the statement as issued to the contract's worker now; gives it with issuedAt.
Json issue_wage_statement(store::Database& db, const std::string& payslip_id, const std::string& source,
    const std::string& pay_date);

// The issued copy of a payslip ({} when never issued).
Json issued_wage_statement(store::Database& db, const std::string& payslip_id);

// Every statement issued to the worker, newest month first (then store name), across stores.
Json worker_wage_statements(store::Database& db, const std::string& worker_id);

}
