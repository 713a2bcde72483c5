// Payslips: the stored monthly pay of one contract priced from the month's scheduled work
// entries with the simple weekly holiday rule, beside the deductions the owner entered, and the
// check shown with it (weekly holiday pay per week and the deduction the tax method implies).
// A payslip does not look at attendance, actual work or weekly holiday decisions; the payroll
// statements do. A payslip can be issued to its worker as a wage statement (wage_statement.h);
// the issued copy is kept with the payslip until it is issued again.
#pragma once

#include "common/json.h"
#include "records/revisions.h"
#include "store/db.h"

#include <cstdint>
#include <string>

namespace tolva::payroll {

// The pay detail items of a payslip: every entry priced under the terms in force on its date,
// then the weekly holiday lines of the same entries, ordered by date and then start text.
// With a month's bounds, `entries` cover the month's whole weeks (Monday of the first day's week
// to Sunday of the last day's): a week is judged on all its days and paid in the month that
// holds its holiday date, and only the month's own days become work lines. Without bounds every
// entry and line is kept. With `five_or_more` the premium lines of a shop of five or more
// (premiums.h) are added for the month's days.
Json payslip_items(const Json& entries, const Json& contract, const TermsResolver& resolver,
    const std::string& first_day = "", const std::string& last_day = "", bool five_or_more = false);

// weeklyHoliday (the weekly holiday check of `month`, see calculate_weekly_holiday_check) and
// deduction (the deduction check, under the tax method of each line's date when `resolver`).
Json calculate_payslip_verification(const Json& items, const Json& contract, int64_t deductions,
    const std::string& month = "", const TermsResolver* resolver = nullptr);

// Calculates and stores the payslip of a contract month (body: contractId, month, deductions).
// Gives id, grossPay and netPay. The id is the stored row's: a recalculation keeps the row
// and its identifier, and the answer names the row the client can then delete or issue.
Json save_payslip(store::Database& db, const Json& body);

// The payslips of the store's contracts (of all when ""), newest month first, then newest
// calculation first, each with detail, the contract's terms, names and verification.
// `month` and `contract_id` narrow the list as they do for list_payroll_statements.
Json list_payslips(store::Database& db, const std::string& store_id, const std::string& month = "",
    const std::string& contract_id = "");

// The payslip row with its contract's store_id and worker_id, or null.
Json load_payslip(store::Database& db, const std::string& id);

}
