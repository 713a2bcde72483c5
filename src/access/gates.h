// The login, owner and worker gates. Each either fills call.user with the account row and gives
// nothing, or gives the refusal to answer (401 or 403 with the gate's message).
#pragma once

#include "store/call.h"

#include <optional>

namespace tolva {

std::optional<Reply> require_auth(Call& call);
std::optional<Reply> require_owner(Call& call);
std::optional<Reply> require_worker(Call& call);

}
