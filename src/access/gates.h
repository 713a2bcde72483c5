// The login, owner and worker gates. Each either fills call.user with the account row and gives
// nothing, or gives the refusal to answer (401 or 403 with the gate's message).
#pragma once

#include "store/call.h"

#include <optional>

namespace tolva {

// A worker account still on the first password formed from its phone may only choose a new
// one: the login and worker gates refuse it with FIRST_PASSWORD_MESSAGE (403), except where
// `allow_first_password` lets it through (the password change itself).
inline constexpr const char* FIRST_PASSWORD_MESSAGE = "처음 비밀번호를 바꾼 뒤 사용할 수 있습니다.";

std::optional<Reply> require_auth(Call& call, bool allow_first_password = false);
std::optional<Reply> require_owner(Call& call);
std::optional<Reply> require_worker(Call& call);

// Whether the account row is a worker account still on its first password.
bool on_first_password(const Json& user_row);

// The same gates as far as the session map alone tells, for a request whose body is not read
// yet: a missing or unknown token, or a role the gate does not admit, gets the gate's refusal
// before anything is read or parsed. The gates above still run with the account row.
std::optional<Reply> refuse_auth_by_session(const Request& request, bool allow_first_password = false);
std::optional<Reply> refuse_owner_by_session(const Request& request);
std::optional<Reply> refuse_worker_by_session(const Request& request);

}
