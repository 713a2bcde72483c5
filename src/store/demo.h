// The public demo mode: the live data replaced by a prepared baseline database at start-up and
// whenever the reset interval has run out, and the deadline of the next reset that visitors see
// and may push back.
#pragma once

#include "common/json.h"

#include <string>

namespace tolva::store {

// Resets the live database from DEMO_BASELINE_DB (reason "startup" or "scheduled") and sets the
// next deadline; nothing outside demo mode. Fails, leaving the data in use as it was, when the
// baseline is missing or fails SQLite's integrity check.
void restore_demo_database(const std::string& reason);

// The body of the thread tolva-demo-reset-scheduler: every 5 seconds, a reset when the deadline
// has come; a failed reset is logged and tried again 5 seconds later.
[[noreturn]] void run_demo_reset_scheduler();

// { enabled, resetIntervalMinutes, nextResetAt, notice }. Reads no database.
Json demo_status();

// Moves the next reset to the interval from now; the status with `extendedAt`. Outside demo mode
// a ValidationError.
Json extend_demo_reset_deadline();

}
