// The actual work endpoints: the owner's list, synchronisation from attendance and review of
// one day (each change recalculating the contract's statements of that month), and the
// worker's own hours.
#pragma once

#include "store/call.h"

namespace tolva {

Reply api_list_actual_work_entries(Call& call); // GET /api/actual-work-entries (query contractId, month)
Reply api_sync_actual_work_entries(Call& call); // POST /api/actual-work-entries/sync
Reply api_review_actual_work_entry(Call& call); // POST /api/actual-work-entries
Reply api_worker_hours(Call& call);             // GET /api/worker-hours (query month), worker accounts

}
