// Registered phones; see devices.h.
#include "attendance/devices.h"

#include "access/accounts.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/text.h"

namespace tolva::attendance {

namespace {

// The user agent is text sent by the client and can be of any length, so only its beginning is
// stored.
constexpr size_t USER_AGENT_KEPT = 500;

}

std::string attendance_device_token(const Request& request) { return trim(request.header("x-tolva-device")); }

Json attendance_device_worker(store::Database& db, const std::string& device_token, const std::string& store_id)
{
    // A request without the header ends here, before any hashing or query.
    if (device_token.empty())
        return nullptr;
    // The token is hashed and matched against the stored hash. The inner join on assignments makes
    // a phone count per store: the same token gives null at a store where its worker is not
    // assigned.
    Json worker = db.query_one("SELECT w.id, w.name, d.id AS device_id FROM attendance_devices d "
                               "JOIN workers w ON w.id = d.worker_id "
                               "JOIN worker_store_assignments a ON a.worker_id = w.id AND a.store_id = ? "
                               "WHERE d.token_hash = ? AND d.revoked_at = '' AND w.is_retired = 0 LIMIT 1",
        { store_id, sha256_hex(device_token) });
    if (worker.is_null())
        return nullptr;
    // Reached after a match, so a token that is refused leaves no trace in the last-use time.
    db.exec("UPDATE attendance_devices SET last_used_at = ? WHERE id = ?", { now(), worker["device_id"] });
    return worker;
}

Json store_worker(store::Database& db, const std::string& store_id, const std::string& worker_id)
{
    return db.query_one("SELECT w.* FROM workers w JOIN worker_store_assignments a ON a.worker_id = w.id "
                        "WHERE a.store_id = ? AND w.id = ? AND w.is_retired = 0",
        { store_id, worker_id });
}

// The role and assignment checks come before any write, so a refused registration leaves the
// worker's existing phones active.
Json register_attendance_device(store::Database& db, const Json& qr_session, const Json& account,
    const std::string& user_agent, bool replace_existing)
{
    std::string worker_id = store::row_text(account, "worker_id");
    if (store::row_text(account, "role") != ROLE_WORKER || worker_id.empty())
        throw ValidationError("근로자 계정으로 휴대폰을 등록하세요.");
    Json worker = store_worker(db, store::row_text(qr_session, "store_id"), worker_id);
    if (worker.is_null())
        throw ValidationError("이 매장에 등록된 근로자가 아닙니다.");
    // One stamp serves the revocation and the new row, so the old phones end at the moment the new
    // one begins.
    std::string registered_at = now();
    // This must run before the insert. The revocation takes all active rows of the worker, so
    // afterwards it would revoke the new phone too.
    if (replace_existing)
        revoke_attendance_devices(db, worker_id, registered_at);
    // The plain token goes out in the reply and the table receives its hash, so a phone that loses
    // it has to register again.
    std::string token = random_token(32);
    db.exec("INSERT INTO attendance_devices (id, worker_id, token_hash, device_name, user_agent, created_at, "
            "last_used_at, revoked_at) VALUES (?, ?, ?, ?, ?, ?, ?, '')",
        { make_id("attdev"), worker_id, sha256_hex(token), DEVICE_NAME, first_characters(user_agent, USER_AGENT_KEPT),
            registered_at, registered_at });
    return Json { { "deviceToken", token }, { "worker", { { "id", worker_id }, { "name", worker["name"] } } } };
}

int64_t revoke_attendance_devices(store::Database& db, const std::string& worker_id, const std::string& at)
{
    // The test on an empty revoked_at keeps the first revocation time of older rows, and a second
    // call gives 0. `at` must not be empty, because an empty value is what marks a row as active.
    return db.exec("UPDATE attendance_devices SET revoked_at = ? WHERE worker_id = ? AND revoked_at = ''",
        { at, worker_id });
}

}
