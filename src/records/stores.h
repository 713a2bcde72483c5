// Stores: the owner's shops, each a business with its own registration data.
#pragma once

#include "common/json.h"
#include "store/db.h"

#include <string>

namespace tolva {

// The column values of a store body: trimmed texts, the default wage rule, the five-or-more flag.
Json store_payload(const Json& body);

// Every store, newest first, with the signer and time of its store-owner signature.
Json list_stores(store::Database& db);
// Stores a new store from its payload; gives the new identifier.
std::string insert_store(store::Database& db, const Json& payload);
// Replaces the columns of a store with its payload.
void update_store(store::Database& db, const std::string& id, const Json& payload);

}
