// Stores: the owner's shops, each a business with its own registration data.
#pragma once

#include "store/call.h"

namespace tolva {

// The column values of a store body: trimmed texts, the default wage rule, the five-or-more flag.
Json store_payload(const Json& body);

Reply api_list_stores(Call& call);  // GET /api/stores
Reply api_create_store(Call& call); // POST /api/stores
Reply api_update_store(Call& call); // PUT /api/stores/{id}

}
