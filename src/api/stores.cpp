// The owner's store endpoints; see stores.h.
#include "api/stores.h"

#include "records/stores.h"

namespace tolva {

// Lists, creates and updates stores; both writes pass the body through store_payload first, so the
// record functions get its result and not the raw body.
Reply api_list_stores(Call& call) { return json_reply(200, list_stores(call.db)); }

Reply api_create_store(Call& call)
{
    Json store = store_payload(call.body);
    return json_reply(201, Json { { "id", insert_store(call.db, store) } });
}

Reply api_update_store(Call& call)
{
    Json store = store_payload(call.body);
    const std::string& id = call.arg(0);
    update_store(call.db, id, store);
    return json_reply(200, Json { { "id", id } });
}

}
