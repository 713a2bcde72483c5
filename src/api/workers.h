// The owner's worker endpoints: the listings, a worker with its login account, assignments.
#pragma once

#include "store/call.h"

namespace tolva {

Reply api_list_workers(Call& call);      // GET /api/workers[?storeId=]
Reply api_list_all_workers(Call& call);  // GET /api/workers/all
Reply api_create_worker(Call& call);     // POST /api/workers
Reply api_update_worker(Call& call);     // PUT /api/workers/{id}
Reply api_create_assignment(Call& call); // POST /api/worker-store-assignments
// GET /api/workers/{id}/first-login: what the worker's first-login card shows (the worker page's
// link and QR image, the login name, the first password while unchanged).
Reply api_worker_first_login(Call& call);

}
