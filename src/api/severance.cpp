// Severance endpoints; see severance.h. Every figure is an estimate from the confirmed
// statements as stored; the screens say so.
#include "api/severance.h"

#include "common/clock.h"
#include "common/text.h"
#include "payroll/severance_records.h"

namespace tolva {

Reply api_worker_severance(Call& call)
{
    return json_reply(200,
        payroll::worker_severance(call.db, call.arg(0), trim(call.query("storeId")), trim(call.query("lastDay")),
            clock::today_kst()));
}

Reply api_mark_severance_paid(Call& call)
{
    payroll::mark_severance_paid(call.db, call.arg(0));
    return json_reply(200, Json { { "ok", true } });
}

Reply api_start_reminders(Call& call) { return json_reply(200, payroll::severance_reminders(call.db, clock::today_kst())); }

}
