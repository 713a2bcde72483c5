// Retirement after the retirement date. The date is the worker's last working day: acceptance of
// a letter closes the worker's contracts at the date at once, the day itself is worked and paid,
// and once it has passed (00:00 in Korea of the next day) the worker is retired: marked retired,
// phones revoked, every login session dropped and the letter marked processed. Retirements that come due are picked
// up at start-up, at the beginning of requests and by a background thread, so a retired worker
// never acts past the date even when the server was off at midnight.
#pragma once

#include "common/json.h"
#include "store/db.h"

#include <string>

namespace tolva::resignation {

// Ends every contract of the worker (any store) that has started on or before the date and
// runs past it (or has no end) on the date, without a revision; deletes the worker's work
// entries after the date that are dated today or later (past entries are kept). Gives the
// number of entries deleted.
int64_t apply_retirement_contract_closure(store::Database& db, const std::string& worker_id,
    const std::string& retirement_date);

// Carries out the retirement of an accepted letter (a retirement_requests row) at
// `processed_at` (a KST moment; empty: now). The session removal is not undone when the
// caller's transaction rolls back; the next pass finds the letter again.
void finalize_retirement(store::Database& db, const Json& letter, const std::string& processed_at = "");

// Finalises, in order of retirement date and submission, every approved letter whose date lies
// before `as_of` (empty: today in Korea): a letter is due the day after its last day. Gives the
// number processed.
int process_due_retirements(store::Database& db, const std::string& as_of = "");

// The pass at the start of a request, on the request's own transaction. Nothing due costs one
// read of the due index and leaves a read transaction a reader; a due letter moves it to the
// write lock (nothing was read yet that it acts on) and processes.
int run_due_retirements(store::Database& db);

}
