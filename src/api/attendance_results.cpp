// The attendance views; see attendance_results.h.
#include "api/attendance_results.h"

#include "api/recalculation.h"
#include "attendance/results.h"

namespace tolva {

Reply api_attendance_results(Call& call)
{
    // A month of a big store is tens of megabytes: sent as it is written.
    return json_array_reply(200, annotated_attendance_results(call.db, call.query("storeId"), call.query("month"),
                                     call.query("contractId")));
}

Reply api_attendance_logs(Call& call)
{
    return json_reply(200, attendance::latest_attendance_logs(call.db, call.query("storeId")));
}

}
