// The scheduled work entries of a contract as the owner reads and edits them by hand: one entry
// per contract and day.
#pragma once

#include "common/json.h"
#include "store/db.h"

#include <cstdint>
#include <string>

namespace tolva::schedule {

// The contract's entries of a month (YYYY-MM) in date order, with store and worker names.
Json list_work_entries(store::Database& db, const std::string& contract_id, const std::string& month);

// One day as an owner's body gives it (contractId, storeId, workerId, workDate, startTime,
// endTime required; breakMinutes, isHoliday, memo, id optional), checked. `id` is the body's or
// a new one.
struct WorkEntry {
    std::string id, contract_id, store_id, worker_id, work_date, start_time, end_time;
    int64_t break_minutes = 0;
    int64_t is_holiday = 0;
    std::string memo;
};
WorkEntry work_entry_from_body(const Json& body);

// Stores the day. A day the contract already has keeps its row and identifier; gives the
// identifier the day is stored under.
std::string store_work_entry(store::Database& db, const WorkEntry& entry);
std::string save_work_entry(store::Database& db, const Json& body);

// What a schedule query (`e.*` of work_entries with store_name and worker_name, in date order)
// reads once `entry` is stored, changed in `rows` in place. Only a day whose row is there, or a
// new day beside another of the same store and worker, can be foretold so; gives false (rows
// left as they were) otherwise.
bool put_stored_entry(Json& rows, const WorkEntry& entry);

}
