// Bearer sessions: token to account identifier, in process memory only. Tokens never expire;
// the map is emptied by a restore and a retired worker's tokens are dropped.
#pragma once

#include "common/http.h"
#include "store/db.h"

#include <optional>
#include <string>

namespace tolva {

// What a token stands for. The role and worker are the account's at login: an account never
// changes between owner and worker, and a restore empties the map.
struct Session {
    std::string user_id;
    std::string role;
    std::string worker_id;
};

// Makes a new 43-character token for the account row and remembers it.
std::string create_session(const Json& account);
std::string session_user_id(const std::string& token);
std::optional<Session> find_session(const std::string& token);
void remove_sessions_of_user(const std::string& user_id);
void clear_sessions();

// The trimmed token after "Bearer " in the Authorization header; '' when there is none.
std::string bearer_token(const Request& request);

// The account row of the request's bearer token, or null. The header must begin with
// "Bearer " exactly; the rest is trimmed.
Json auth_user(const Request& request, store::Database& db);

}
