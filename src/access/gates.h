// The login, owner and worker gates. Each either fills call.user with the account row and gives
// nothing, or gives the refusal to answer (401 or 403 with the gate's message).
#pragma once

#include "store/call.h"

#include <optional>

namespace tolva {

std::optional<Reply> require_auth(Call& call);
std::optional<Reply> require_owner(Call& call);
std::optional<Reply> require_worker(Call& call);

// The same gates as far as the session map alone tells, for a request whose body is not read
// yet: a missing or unknown token, or a role the gate does not admit, gets the gate's refusal
// before anything is read or parsed. The gates above still run with the account row.
std::optional<Reply> refuse_auth_by_session(const Request& request);
std::optional<Reply> refuse_owner_by_session(const Request& request);
std::optional<Reply> refuse_worker_by_session(const Request& request);

}
