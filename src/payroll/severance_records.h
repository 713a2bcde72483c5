// The severance of one worker at one store from the stored records: the continuous employment
// (the worker's contracts there, renewals without a gap taken as one), the scheduled hours of
// each day under the terms then in force, and the lines of the confirmed statements. Also the
// start screen's reminders: severance coming due and one-year anniversaries ahead.
#pragma once

#include "common/json.h"
#include "store/db.h"

#include <string>

namespace tolva::payroll {

// The estimate as the worker screen and the retirement flow show it: eligibility, every figure
// and its formula, the employment it covers. `store_id` '' takes the store of the worker's
// latest contract; `last_day` '' takes the retirement date of a retired worker, else the end of
// the employment or today, whichever comes first (then `assumedLastDay` is true). Refuses an
// unknown worker, a worker without contracts there and a last day that is not a date.
Json worker_severance(store::Database& db, const std::string& worker_id, const std::string& store_id,
    const std::string& last_day, const std::string& today);

// Marks the severance of the worker's retirement paid (idempotent). Refuses a worker who has not
// retired.
void mark_severance_paid(store::Database& db, const std::string& worker_id);

// The start screen's reminders as of `today`: `severanceDue` — retired workers owed severance
// whom the owner has not marked paid, with the due date (retirement + 14 days) and the estimate;
// `anniversaries` — active workers who complete one year of service within 30 days, with their
// scheduled weekly hours over the last four weeks (`weeklyHours`; null when they cannot be read).
Json severance_reminders(store::Database& db, const std::string& today);

}
