// The owner's worker endpoints; see workers.h. A worker's login account follows its name and
// phone in the same transaction, so a phone that is another worker's login undoes the save.
#include "api/workers.h"

#include "access/accounts.h"
#include "common/errors.h"
#include "common/text.h"
#include "records/workers.h"

namespace tolva {

namespace {

Json account_id_json(const std::optional<std::string>& id) { return id ? Json(*id) : Json(nullptr); }

}

Reply api_list_workers(Call& call) { return json_reply(200, list_workers(call.db, call.query("storeId"))); }

Reply api_list_all_workers(Call& call) { return json_reply(200, list_workers(call.db, "")); }

Reply api_create_worker(Call& call)
{
    std::string store_id = trim(json_text(call.body, "storeId"));
    Json worker = worker_payload(call.body);
    std::string id = insert_worker(call.db, store_id, worker);
    auto account = sync_worker_user(call.db, id, worker["name"], worker["phone"]);
    return json_reply(201, Json { { "id", id }, { "accountId", account_id_json(account) } });
}

Reply api_update_worker(Call& call)
{
    const std::string& id = call.arg(0);
    Json worker = worker_payload(call.body);
    update_worker(call.db, id, worker);
    auto account = sync_worker_user(call.db, id, worker["name"], worker["phone"]);
    return json_reply(200, Json { { "id", id }, { "accountId", account_id_json(account) } });
}

Reply api_create_assignment(Call& call)
{
    std::string worker_id = trim(json_text(call.body, "workerId"));
    std::string store_id = trim(json_text(call.body, "storeId"));
    if (worker_id.empty() || store_id.empty())
        throw ValidationError("근로자와 매장을 선택하세요.");
    ensure_worker_store_assignment(call.db, worker_id, store_id);
    return json_reply(201, Json { { "workerId", worker_id }, { "storeId", store_id } });
}

}
