// What several endpoints compose the same way: the attendance results with the weekly holiday
// judgement that the payroll rules give them, and the automatic payroll recalculation that
// follows every change of the work behind a contract's month. All of it runs in the caller's
// transaction, so a failing recalculation undoes the change that caused it.
#pragma once

#include "common/json.h"
#include "store/db.h"

#include <string>

namespace tolva {

Json annotated_attendance_results(store::Database& db, const std::string& store_id, const std::string& month,
    const std::string& contract_id);

// Recalculates the contract's statements of each month from the month of `from_date` to the
// month of `to_date` (YYYY-MM-DD or YYYY-MM texts), in order.
void recalculate_contract_months(store::Database& db, const std::string& contract_id, const std::string& from_date,
    const std::string& to_date);

}
