// The owner's attendance views: a store month's results against the schedule (with the
// weekly holiday diagnosis of each week) and the latest clock records.
#pragma once

#include "store/call.h"

namespace tolva {

Reply api_attendance_results(Call& call); // GET /api/attendance-results (query storeId, month, contractId)
Reply api_attendance_logs(Call& call);    // GET /api/attendance-logs (query storeId)

}
