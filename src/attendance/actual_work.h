// Actual work entries: one row per contract and day with the hours actually worked, drafted
// from the attendance results by an explicit synchronisation and then reviewed by the owner
// (confirmed, corrected or excluded). Reviewed rows are never overwritten by a later
// synchronisation. Also the worker's own view of the month's hours.
#pragma once

#include "common/json.h"
#include "store/db.h"

#include <cstdint>
#include <string>

namespace tolva::attendance {

// The owner's review of an actual work entry (its approval_status): a draft until the owner
// confirms it or leaves it out of the pay.
inline constexpr const char* APPROVAL_DRAFT = "draft";
inline constexpr const char* APPROVAL_CONFIRMED = "confirmed";
inline constexpr const char* APPROVAL_EXCLUDED = "excluded";
// The source, and the attendance status, of an entry whose times the owner typed.
inline constexpr const char* OWNER_ADJUSTED = "owner_adjusted";

// HH:MM of a timestamp in Korean time, seconds dropped; "" for "".
std::string attendance_time_value(const std::string& timestamp);

struct SyncCounts {
    int64_t created = 0;
    int64_t updated = 0;
    int64_t protected_rows = 0;
    int64_t skipped = 0;
};
Json sync_counts_json(const SyncCounts& counts);

// What a synchronisation does with one attendance result, given the contract's existing row
// of that day (null when none): skip it (no clock record), protect a reviewed or corrected row,
// update a draft, or create a row.
enum class SyncAction { Skip, Protect, Update, Create };
SyncAction sync_action(const Json& result, const Json& existing);

// Drafts the contract's actual entries of a month from its attendance results.
// An empty store or contract: "매장과 계약서를 선택하세요.".
SyncCounts sync_actual_work_entries(store::Database& db, const std::string& store_id, const std::string& contract_id,
    const std::string& month);

// The contract's entries of the month with store_name, worker_name and contract_title.
Json list_actual_work_entries(store::Database& db, const std::string& contract_id, const std::string& month);

// The owner's review of one day (body: id, approvalStatus, startTime, endTime, breakMinutes,
// isHoliday, memo). Gives the stored row after the change, so the caller can recalculate
// its contract and month.
Json review_actual_work_entry(store::Database& db, const Json& body);

// Planned minutes of a result (its planned span minus the break, at least 0) and actual
// minutes (whole minutes from clock-in to clock-out minus the break, at least 0, 0 unless both).
int64_t result_planned_minutes(const Json& result);
int64_t result_actual_minutes(const Json& result);

// The worker's own results of the month across every store the account may see, newest first,
// with a summary. `user` is the account row. Results of each store come from `results_of`.
Json worker_hours_payload(store::Database& db, const Json& user, const std::string& month);

}
