// Workers, their assignments to stores, and the worker listing rows of the owner's screens.
#pragma once

#include "store/call.h"

namespace tolva {

// The column values of a worker body (trimmed texts; the retirement keys are ignored).
Json worker_payload(const Json& body);

Reply api_list_workers(Call& call);      // GET /api/workers[?storeId=]
Reply api_list_all_workers(Call& call);  // GET /api/workers/all
Reply api_create_worker(Call& call);     // POST /api/workers
Reply api_update_worker(Call& call);     // PUT /api/workers/{id}
Reply api_create_assignment(Call& call); // POST /api/worker-store-assignments

// Links the worker to the store unless they are linked already.
void ensure_worker_store_assignment(store::Database& db, const std::string& worker_id, const std::string& store_id);

}
