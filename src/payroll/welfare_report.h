// The welfare report of one store: what the owner needs for the two employment and
// industrial-accident insurance filings — the yearly remuneration total report of regular
// workers (보수총액신고서) and the monthly work-details report of daily workers (근로내용
// 확인신고서) — from confirmed payroll figures as of yesterday. Fields the program does not know
// are left empty and listed. The store-month recalculation keeps a snapshot per store and month.
#pragma once

#include "common/json.h"
#include "store/db.h"

#include <map>
#include <string>

namespace tolva::payroll {

// The fields every report leaves for the owner to complete by hand.
Json welfare_missing_fields();

// A month of the report year counts for a contract when it has begun by the as-of date and
// overlaps the contract (dates YYYY-MM-DD; an empty end is open).
bool welfare_month_counts(const std::string& month_first, const std::string& month_last, const std::string& as_of_date,
    const std::string& contract_start, const std::string& contract_end);

// Twelve rows {month 1…12, dailyWorkers, otherWorkers}: the distinct workers with a contract in
// force on the month's last day, by whether the contract's employment type is "daily".
// `contracts` are rows with worker_id, employment_type, start_date and end_date.
Json welfare_monthly_worker_counts(const Json& contracts, const std::string& year);

// Builds the report (stores nothing). Refuses a year that is not four digits ("신고 연도를
// 확인하세요."), a bad month ("급여 산정 월을 확인하세요.") and an unknown store ("매장을 찾을 수
// 없습니다."), in that order.
// `known_of_month`, when given, holds confirmed statements of the selected month just composed
// by the caller, by contract identifier; one made as of the report's own date is used as it is
// instead of being composed again (the store-month recalculation has just priced that month).
Json build_welfare_report(store::Database& db, const std::string& store_id, const std::string& year,
    const std::string& month, const std::map<std::string, Json>* known_of_month = nullptr);

// Stores the report as the snapshot of its storeId, year and month (replacing an earlier one)
// and gives the stored row's identifier.
std::string save_welfare_report_snapshot(store::Database& db, const Json& report);

}
