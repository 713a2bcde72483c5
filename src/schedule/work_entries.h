// The scheduled work entries of a contract as the owner reads and edits them by hand: one entry
// per contract and day.
#pragma once

#include "common/json.h"
#include "store/db.h"

#include <string>

namespace tolva::schedule {

// The contract's entries of a month (YYYY-MM) in date order, with store and worker names.
Json list_work_entries(store::Database& db, const std::string& contract_id, const std::string& month);

// Stores one day from an owner's body (contractId, storeId, workerId, workDate, startTime,
// endTime required; breakMinutes, isHoliday, memo, id optional). A day the contract already has
// keeps its row and identifier; gives the identifier the day is stored under.
std::string save_work_entry(store::Database& db, const Json& body);

}
