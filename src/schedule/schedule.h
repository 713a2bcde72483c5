// The work schedule: one scheduled work entry per contract and day, generated from the terms
// in force on each date (revisions included) or entered by hand. Unless said otherwise the
// operations run inside the caller's transaction.
#pragma once

#include "common/calendar.h"
#include "common/json.h"
#include "store/db.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolva::schedule {

struct ScheduleCounts {
    int64_t created = 0;
    int64_t updated = 0;
    int64_t removed = 0;
    // The dates a refresh regenerated (YYYY-MM-DD), both empty when it did nothing.
    std::string range_from;
    std::string range_to;
};

// {"created": n, "updated": n, "removed": n}
Json counts_json(const ScheduleCounts& counts);

// One day the terms say the contract works.
struct PlannedEntry {
    std::string work_date;
    std::string store_id;
    std::string worker_id;
    std::string start_time;
    std::string end_time;
    int64_t break_minutes = 0;
};

// The terms in force on a date (YYYY-MM-DD), as the contract terms resolver gives them.
using TermsOnDate = std::function<Json(std::string_view)>;

// The working days of `contract` (its row) from `from` to `to` inclusive, in date order: each
// date inside the terms' contract period whose weekday is enabled in the terms' weekly pattern,
// with that day's times and break (the terms' break_minutes when the day has none) and the
// terms' store and worker (the row's when the terms have none). A working day whose times
// are not HH:MM, or whose break is not a whole number, is a ValidationError.
std::vector<PlannedEntry> plan_work_entries(const Json& contract, const TermsOnDate& terms_on, const Date& from,
    const Date& to);

// Makes the contract's entries from `from_date` to `to_date` (YYYY-MM-DD, inclusive) agree
// with its terms per date: planned days are inserted or have their store, worker, times and
// break replaced (holiday flag and memo stay); existing entries on days that are not planned,
// hand-made ones included, are deleted. Entries outside the range are never touched.
// `contract` is the contract row. Bad dates and an end before the start are ValidationErrors.
ScheduleCounts generate_work_entries_with_conn(store::Database& db, const Json& contract,
    const std::string& from_date, const std::string& to_date);

// What generate_work_entries_with_conn would do over the same range, without changing anything:
// {"created": [day], "replaced": [{"work_date", "before", "after", "handEdited"}],
//  "removed": [day], "handEdited": [date], "counts": {created, updated, removed}}, where a day
// is {work_date, start_time, end_time, break_minutes} (stored days also is_holiday and memo).
// A replaced day is hand-edited when its stored times, break, store or worker differ from what
// the terms give for it; "handEdited" lists those dates, whose values generation overwrites.
// The same refusals as generation.
Json preview_work_entries_with_conn(store::Database& db, const Json& contract, const std::string& from_date,
    const std::string& to_date);

// Carries a contract change into the schedule already made: regenerates from the effective
// date to the contract's latest scheduled date, and does nothing (zero counts) when the
// contract has no entries or its latest entry lies before the effective date.
// Call it from the contract update when a revision was made, with the revision's date.
ScheduleCounts refresh_existing_schedule_from(store::Database& db, const std::string& contract_id,
    const std::string& effective_date);

// Work that must commit or fail together with a generation (the payroll of the months it
// changed), run inside the generation's transaction after the entries are made.
using AfterGeneration = std::function<void(store::Database&)>;
// The longest range one generation covers: any three calendar years (1,096 days with their
// leap day). That is more than the longest fixed-term contract (two years) and a year of
// slack, and generation holds the write lock while it runs, so a range of decades would stop
// every other writer for seconds.
inline constexpr int64_t MAX_GENERATION_DAYS = 1096;

// Refuses an end before the start, and a range of more than MAX_GENERATION_DAYS days counting
// both ends ("근무예정표는 한 번에 최대 1,096일(3년)까지 만들 수 있습니다. ...").
void check_generation_range(const Date& from, const Date& to);

// The owner's "generate" action: generation over the range in a write transaction of its own,
// committed before it returns. Refuses an unknown contract ("계약서를 찾을 수 없습니다.") and a
// range that check_generation_range refuses. The refresh of a contract update has no such
// limit: it only goes as far as the schedule already made.
// The caller must not hold the write lock on another connection.
ScheduleCounts generate_work_entries(const std::string& contract_id, const std::string& from_date,
    const std::string& to_date, const AfterGeneration& then = {});

}
