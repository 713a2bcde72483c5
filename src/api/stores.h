// The owner's store endpoints.
#pragma once

#include "store/call.h"

namespace tolva {

Reply api_list_stores(Call& call);  // GET /api/stores
Reply api_create_store(Call& call); // POST /api/stores
Reply api_update_store(Call& call); // PUT /api/stores/{id}

}
