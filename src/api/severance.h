// The owner's severance endpoints and the start screen's reminders built on them.
#pragma once

#include "store/call.h"

namespace tolva {

Reply api_worker_severance(Call& call);      // GET /api/workers/{id}/severance[?storeId=&lastDay=]
Reply api_mark_severance_paid(Call& call);   // POST /api/workers/{id}/severance-paid
Reply api_start_reminders(Call& call);       // GET /api/start-reminders

}
