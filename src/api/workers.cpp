// The owner's worker endpoints; see workers.h. A worker's login account follows its name and
// phone in the same transaction, so a phone that is another worker's login undoes the save.
#include "api/workers.h"

#include "access/accounts.h"
#include "access/passwords.h"
#include "common/errors.h"
#include "common/text.h"
#include "records/workers.h"

namespace tolva {

namespace {

Json account_id_json(const std::optional<std::string>& id) { return id ? Json(*id) : Json(nullptr); }

// Saving a worker may give its account a new initial password. Its hash takes a noticeable
// time (120000 rounds), so it is made after the request's write lock is given back (the gate
// has passed; nothing is written yet) and the save runs in a writer of its own afterwards.
template<typename Save>
Reply save_outside_hash(Call& call, const std::string& worker_id, const std::string& phone, Save save)
{
    bool needs_hash = worker_id.empty() ? digits_only(phone).size() >= 4
                                        : worker_account_needs_initial_hash(call.db, worker_id, phone);
    call.db.commit();
    std::optional<PasswordHash> initial;
    if (needs_hash)
        initial = hash_password(worker_initial_password(phone));
    store::Database writer(store::Access::Write);
    Reply reply = save(writer, initial ? &*initial : nullptr);
    writer.commit();
    return reply;
}

}

Reply api_list_workers(Call& call) { return json_reply(200, list_workers(call.db, call.query("storeId"))); }

Reply api_list_all_workers(Call& call) { return json_reply(200, list_workers(call.db, "")); }

Reply api_create_worker(Call& call)
{
    std::string store_id = trim(json_text(call.body, "storeId"));
    Json worker = worker_payload(call.body);
    return save_outside_hash(call, "", worker["phone"], [&](store::Database& db, const PasswordHash* initial) {
        std::string id = insert_worker(db, store_id, worker);
        auto account = sync_worker_user(db, id, worker["name"], worker["phone"], false, initial);
        return json_reply(201, Json { { "id", id }, { "accountId", account_id_json(account) } });
    });
}

Reply api_update_worker(Call& call)
{
    const std::string& id = call.arg(0);
    Json worker = worker_payload(call.body);
    return save_outside_hash(call, id, worker["phone"], [&](store::Database& db, const PasswordHash* initial) {
        update_worker(db, id, worker);
        auto account = sync_worker_user(db, id, worker["name"], worker["phone"], false, initial);
        return json_reply(200, Json { { "id", id }, { "accountId", account_id_json(account) } });
    });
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
