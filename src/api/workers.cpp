// The owner's worker endpoints; see workers.h. A worker's login account follows its name and
// phone in the same transaction, so a phone that is another worker's login undoes the save.
#include "api/workers.h"

#include "access/accounts.h"
#include "access/passwords.h"
#include "common/errors.h"
#include "common/qr_image.h"
#include "common/signing_links.h"
#include "common/text.h"
#include "records/workers.h"

namespace tolva {

namespace {

Json account_id_json(const std::optional<std::string>& id) { return id ? Json(*id) : Json(nullptr); }

// Saving a worker may give its account a new initial password. Its hash takes a noticeable
// time (120000 rounds), so it is made after the request's write lock is given back (the gate
// has passed; nothing is written yet) and the save runs in a writer of its own afterwards,
// with the hash at hand whatever it finds. A save that needs no hash stays in the request's
// own transaction, where nothing can change what it found.
template<typename Save>
Reply save_outside_hash(Call& call, const std::string& worker_id, const std::string& phone, Save save)
{
    bool needs_hash = worker_id.empty() ? digits_only(phone).size() >= 4
                                        : worker_account_needs_initial_hash(call.db, worker_id, phone);
    if (!needs_hash)
        return save(call.db, nullptr);
    call.db.commit();
    PasswordHash initial = hash_password(worker_initial_password(phone));
    store::Database writer(store::Access::Write);
    Reply reply = save(writer, &initial);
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

Reply api_worker_first_login(Call& call)
{
    Json worker = call.db.query_one("SELECT id, name, phone, is_retired FROM workers WHERE id = ?", { call.arg(0) });
    if (worker.is_null())
        throw ValidationError("근로자를 찾을 수 없습니다.");
    auto login = worker_first_login(call.db, call.arg(0));
    if (!login)
        throw ValidationError("근무자 연락처가 올바르지 않아 로그인 계정을 만들 수 없습니다. 연락처를 확인하세요.");
    std::string worker_url = signing_base_url(call.request) + "/worker.html";
    Json answer = Json::object();
    answer["workerId"] = worker["id"];
    answer["workerName"] = worker["name"];
    answer["retired"] = store::row_int(worker, "is_retired") != 0;
    answer["username"] = login->username;
    answer["firstPassword"] = login->first_password;
    answer["passwordChanged"] = login->password_changed;
    answer["workerUrl"] = worker_url;
    answer["workerQrDataUrl"] = make_qr_data_url(worker_url);
    return json_reply(200, answer);
}

}
