// Workers, their assignments to stores, and the worker listing rows of the owner's screens.
#pragma once

#include "common/json.h"
#include "store/db.h"

#include <string>

namespace tolva {

// The column values of a worker body (trimmed texts; the retirement keys are ignored).
Json worker_payload(const Json& body);

// Every worker column with the login account, the phones in use and the newest retirement
// request; the workers assigned to `store_id`, or all of them when it is empty; newest first.
Json list_workers(store::Database& db, const std::string& store_id);

// Stores a new worker from its payload, assigned to the store; gives the new identifier.
// Refuses an empty store or name.
std::string insert_worker(store::Database& db, const std::string& store_id, const Json& payload);

// Replaces the columns of a worker with its payload. Refuses an empty name and an unknown worker.
void update_worker(store::Database& db, const std::string& id, const Json& payload);

// Links the worker to the store unless they are linked already.
void ensure_worker_store_assignment(store::Database& db, const std::string& worker_id, const std::string& store_id);

}
