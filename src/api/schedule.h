// The owner's schedule endpoints: a contract's entries of a month, one day entered or
// replaced by hand, and the generation of a date range from the contract's terms with its dry run.
#pragma once

#include "store/call.h"

namespace tolva {

Reply api_list_work_entries(Call& call);    // GET /api/work-entries (query contractId, month)
Reply api_save_work_entry(Call& call);      // POST /api/work-entries
Reply api_generate_schedule(Call& call);    // POST /api/generate-schedule
Reply api_preview_schedule(Call& call);     // GET /api/schedule-preview (query contractId, fromDate, toDate)

}
