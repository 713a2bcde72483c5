// Bearer sessions: token to account identifier, in process memory only. Tokens never expire;
// the map is emptied by a restore and a retired worker's tokens are dropped.
#pragma once

#include "common/http.h"
#include "store/db.h"

#include <string>

namespace tolva {

// Makes a new 43-character token for the account and remembers it.
std::string create_session(const std::string& user_id);
std::string session_user_id(const std::string& token);
void remove_sessions_of_user(const std::string& user_id);
void clear_sessions();

// The account row of the request's bearer token, or null. The header must begin with
// "Bearer " exactly; the rest is trimmed.
Json auth_user(const Request& request, store::Database& db);

}
