// Bearer sessions. A login hands out a random token; the database keeps only its SHA-256, the
// account and when the session was last used, so sessions survive a restart and a copy of the
// database (a backup) logs nobody in. A session ends when it has not been used for
// SESSION_IDLE_DAYS, at logout, when its account's password changes (every other session of
// the account), when the worker retires or is deleted, and all of them with a restore or a demo
// reset.
//
// Use is written down at most once every SESSION_TOUCH_SECONDS, so that reading pages does not
// turn every request into a write: a session therefore ends between 30 days less an hour and
// 30 days after its last use.
#pragma once

#include "common/http.h"
#include "store/db.h"

#include <optional>
#include <string>

namespace tolva {

inline constexpr int SESSION_IDLE_DAYS = 30;
inline constexpr int SESSION_TOUCH_SECONDS = 60 * 60;

// What a token stands for, read with the account it names.
struct Session {
    std::string token_hash;
    std::string user_id;
    std::string role;
    std::string worker_id;
    // A worker account still on the first password formed from its phone: good only for
    // choosing a new one.
    bool first_password = false;
    std::string last_used_at;
};

// Makes a new 43-character token for the account row and stores its hash (a write scope).
// Sessions of any account that ran out are removed on the way.
std::string create_session(store::Database& db, const Json& account);

// The live session of the token (its account exists and it was used within the idle limit).
std::optional<Session> find_session(store::Database& db, const std::string& token);
// The same in a read scope of its own, for a request whose transaction is not open yet.
std::optional<Session> find_session(const std::string& token);

// Ends the token's session; false when there was none.
bool end_session(store::Database& db, const std::string& token);
// Ends every session of the account except the one of `keep_token` (when given).
void end_sessions_of_user(store::Database& db, const std::string& user_id, const std::string& keep_token = "");
// Ends every session of the worker's accounts (retirement, deletion).
void end_sessions_of_worker(store::Database& db, const std::string& worker_id);
void end_all_sessions(store::Database& db);

// The trimmed token after "Bearer " in the Authorization header; '' when there is none.
std::string bearer_token(const Request& request);

// The account row of the request's bearer token, or null. The header must begin with
// "Bearer " exactly; the rest is trimmed. Records the use when the last record is older than
// SESSION_TOUCH_SECONDS (moving a read transaction to the write lock for it).
Json auth_user(const Request& request, store::Database& db);

}
