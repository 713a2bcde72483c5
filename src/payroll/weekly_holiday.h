// Weekly holiday pay (주휴수당): whether a contract's week earns a paid holiday (15 scheduled
// hours on the four-week average, every scheduled day worked), its amount (one fifth of the
// week's scheduled minutes, at most eight hours, at the hourly wage), the owner's per-week
// approve/deny decisions, and the same question answered from attendance statuses for the
// attendance screen. Weeks run Monday to Sunday and are named by their Monday.
#pragma once

#include "common/json.h"
#include "records/revisions.h"
#include "store/db.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolva::payroll {

// The owner's decision on a week's holiday pay (weekly_holiday_decisions.decision); "auto" is
// no stored decision, the rule's own result.
inline constexpr const char* HOLIDAY_DECISION_AUTO = "auto";
inline constexpr const char* HOLIDAY_DECISION_APPROVED = "approved";
inline constexpr const char* HOLIDAY_DECISION_DENIED = "denied";

inline constexpr int64_t WEEKLY_HOLIDAY_THRESHOLD_MINUTES = 900;
inline constexpr int64_t WEEKLY_HOLIDAY_DAY_CAP_MINUTES = 480;

// "mon" 0 … "sun" 6; nothing for any other text.
std::optional<int> weekday_index(std::string_view key);

// round(min(basis / 5, 480) / 60 × wage), whole won.
int64_t weekly_holiday_amount(int64_t basis_minutes, int64_t hourly_wage);

// Paid minutes of a scheduled entry row: its span minus its break, at least 0.
int64_t scheduled_paid_minutes(const Json& entry);

// An actual work entry counts for pay: not excluded, not marked absent, both times present,
// and confirmed when `demand_confirmation`. A null row never counts.
bool completed_actual_entry(const Json& entry, bool demand_confirmation);

// What a contract month's pay is computed from, read once and shared by the forecast and the
// confirmed statement and their weekly holiday lines.
struct ContractMonthInputs {
    Json contract;          // the contract row
    TermsResolver resolver; // terms in force per date
    std::string month;      // YYYY-MM
    std::string first_day;  // YYYY-MM-DD
    std::string last_day;
    // Rows from three weeks before the month's first week to the Sunday of its last week, in
    // date order, with store_name and worker_name.
    Json scheduled = Json::array();
    Json actuals = Json::array();
    std::map<std::string, Json> decisions; // by week_start
    bool five_or_more = false;             // the contract's store has five or more regular workers
};

// The month's first and last day. A month not written YYYY-MM with 01…12:
// "급여 산정 월을 확인하세요.".
std::pair<std::string, std::string> payroll_month_bounds(const std::string& month);

// The listing query of stored pay rows `p` of `table` (payslips, payroll_statements): every
// column of the row, then `contract_columns` of its contract `c` under their own names, then
// store_name and worker_name; narrowed to the store, the month and the contract, each when not
// empty (a month is checked as payroll_month_bounds checks it), and sorted by `order` (the
// ORDER BY list). Appends the values to `params`.
std::string stored_pay_listing_sql(std::string_view table, std::initializer_list<std::string_view> contract_columns,
    const std::string& store_id, const std::string& month, const std::string& contract_id, std::string_view order,
    store::Params& params);

ContractMonthInputs load_contract_month_inputs(store::Database& db, const Json& contract, const std::string& month);
// Whether the work, actual work and weekly holiday decisions that load_contract_month_inputs
// read into `read` (of its contract and month) would be read the same now; only the decisions
// are made into rows again.
bool month_rows_read_same(store::Database& db, const ContractMonthInputs& read);
// The scheduled rows of one day of that month (none or one) in `read`, and whether they would
// be read the same now.
Json day_rows(const ContractMonthInputs& read, const std::string& day);
bool day_rows_read_same(store::Database& db, const std::string& contract_id, const std::string& day, const Json& rows);

// Whether the contract's store is flagged "상시 근로자 5인 이상".
bool store_has_five_or_more(store::Database& db, const Json& contract);

// A contract's rows over a run of months, read once, from which each month's inputs are cut
// (the welfare report prices up to thirteen months of every contract of a store).
struct ContractSpanRows {
    Json contract;
    TermsResolver resolver;
    Json scheduled = Json::array(); // as in ContractMonthInputs, over the whole span
    Json actuals = Json::array();
    Json decisions = Json::array();
    bool five_or_more = false;
};
// The days those rows cover for the months `first_month` to `last_month` (YYYY-MM): work and
// actual work from three weeks before the first month's first week to the Sunday of the last
// month's last week, weekly holiday decisions of the weeks from the first to the last.
struct SpanDays {
    std::string from, to;             // YYYY-MM-DD
    std::string first_week, last_week; // Mondays
};
SpanDays span_days(const std::string& first_month, const std::string& last_month);
// The rows every month from `first_month` to `last_month` (YYYY-MM) needs.
ContractSpanRows load_contract_span_rows(store::Database& db, const Json& contract, const std::string& first_month,
    const std::string& last_month);
// The inputs of one month inside the span, equal to what load_contract_month_inputs reads.
ContractMonthInputs month_inputs_from(const ContractSpanRows& rows, const std::string& month);

struct WeeklyHolidayDetails {
    Json lines = Json::array(); // weekly holiday pay detail items
    Json weeks = Json::array(); // the weekly list shown with a statement
};
// The weekly holiday lines of a contract month for a "forecast" or "confirmed" statement made
// as of `as_of_date` (days up to it are past).
WeeklyHolidayDetails payroll_weekly_holiday_details(const ContractMonthInputs& inputs, const std::string& statement_type,
    const std::string& as_of_date);

// The simple rule of a stored payslip: for each week (ascending) whose given entries add up to
// 900 paid minutes, a weekly holiday line at one fifth of those minutes (at most 480) on the
// weekday the terms of the week's Sunday name (re-read on the holiday date itself, whose terms
// may name another day). Only the given entries count, so a month's entries count a week that
// spans two months only by its days inside the month. No attendance, decision or average.
// Without a resolver the contract row's own terms apply to every date.
Json weekly_holiday_pay_details(const Json& entries, const Json& contract, const TermsResolver* resolver = nullptr);

// The check shown with a payslip: per week with work (ascending), the weekly holiday pay the
// items' work implies against the weekly holiday pay the items carry. Rows: weekStart,
// weekEnd, minutes, hours, eligible, expectedPay, paidPay, difference (paid − expected) and
// status "ok" or "diff". A paid line's basis stands for the whole week, days outside the
// month included. With `month` (YYYY-MM), a week whose holiday date lies in another month
// owes nothing here: it is paid, and checked, in that month.
Json calculate_weekly_holiday_check(const Json& items, const Json& contract, const std::string& month = "");

// The week judgement of the attendance screen for one contract's week.
struct AttendanceWeek {
    int64_t scheduled_minutes = 0;
    std::string automatic_status, automatic_label, automatic_reason;
    std::string status, label, reason;
};
// `rows` are the attendance results of the contract's week; `decision` is the stored decision
// row or null; `today` is YYYY-MM-DD.
AttendanceWeek attendance_week_diagnosis(const std::vector<const Json*>& rows, bool contract_known,
    const std::string& holiday_day, const Json& decision, const std::string& today);

// Adds `weeklyHoliday` to each attendance result (rows covering whole weeks).
void annotate_weekly_holiday_attendance(store::Database& db, Json& rows, const std::string& today);

// The owner's decision on one week (body: contractId, weekStart, decision, reason) by the
// account `user`: stores or deletes it and gives the answer without `recalculatedMonths`,
// plus `months`, the months whose statements the decision touches (ascending).
Json save_weekly_holiday_decision(store::Database& db, const Json& user, const Json& body);

}
