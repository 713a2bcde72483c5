// The wage ledger (임금대장) of a store month, built from the confirmed payroll statements as
// stored: per statement the worker's name, birth date, hiring date and work, the basis of the
// wage (hourly wage and multipliers), the days and hours worked (overtime, night and holiday
// hours apart), each kind of pay with its amount, the deductions and the net pay.
//
// The kinds of pay are read from the stored lines themselves: every amount a line carries under
// a key ending in "Pay" or "Extra" (its totalPay aside) is summed by key, so a kind of line the
// payroll adds later shows up as a column of its own without a change here. When the summed
// kinds differ from the statement's gross pay (lines are rounded once each), a "끝전 조정"
// column carries the difference, so every row adds up to the statement.
#pragma once

#include "common/json.h"
#include "store/db.h"

#include <string>

namespace tolva::payroll {

// { store: {id, storeName, ownerName, businessNo, address}, month, payKinds: [{key, label}],
//   rows: [{contractId, workerId, name, birthDate, hireDate, job, wageBasis, hourlyWage,
//           workDays, workHours, overtimeHours, nightHours, holidayHours, pays: {key: won},
//           grossPay, deductions, netPay}], totals: {pays, grossPay, deductions, netPay} }
// Rows by worker name, then hiring date. Refuses an unknown store and a month that is not YYYY-MM.
Json build_wage_ledger(store::Database& db, const std::string& store_id, const std::string& month);

// The Korean label of a pay kind key ("regularPay" → "기본급"); an unknown key reads as itself.
std::string pay_kind_label(const std::string& key);

}
