// Registered phones of workers. A phone keeps a long random device token and sends it in
// X-Tolva-Device; the server keeps only the token's SHA-256, so a copy of the database names no
// phone. A revoked row never becomes active again.
#pragma once

#include "common/http.h"
#include "common/json.h"
#include "store/db.h"

#include <string>

namespace tolva::attendance {

inline constexpr const char* DEVICE_NAME = "휴대폰 브라우저";

// The trimmed X-Tolva-Device header, or ''.
std::string attendance_device_token(const Request& request);

// The worker (id and name, plus `device_id`) whose active phone holds the token, when that
// worker is assigned to the store and not retired; stamps the phone's last use. Null otherwise.
// A clock-in asks for it in the write turn, so it reads no more of the row than it gives.
Json attendance_device_worker(store::Database& db, const std::string& device_token, const std::string& store_id);

// The worker when the worker is assigned to the store and not retired; null otherwise.
Json store_worker(store::Database& db, const std::string& store_id, const std::string& worker_id);

// Registers a phone for a worker whose password was checked: refuses an account that is no
// worker's ("근로자 계정으로 휴대폰을 등록하세요.") and a worker who is not (or no longer) at the
// session's store ("이 매장에 등록된 근로자가 아닙니다."); with `replace_existing` the worker's
// other phones are revoked first. Gives {worker: {id, name}, deviceToken}; the token is never
// readable again.
Json register_attendance_device(store::Database& db, const Json& qr_session, const Json& account,
    const std::string& user_agent, bool replace_existing);

// Revokes every active phone of the worker; gives how many were revoked.
int64_t revoke_attendance_devices(store::Database& db, const std::string& worker_id, const std::string& at);

}
