// The three gates; see gates.h.
#include "access/gates.h"

#include "access/sessions.h"

namespace tolva {

std::optional<Reply> require_auth(Call& call)
{
    Json user = auth_user(call.request, call.db);
    if (user.is_null())
        return error_reply(401, "로그인이 필요합니다.");
    call.user = user;
    return std::nullopt;
}

std::optional<Reply> require_owner(Call& call)
{
    if (auto refusal = require_auth(call))
        return refusal;
    if (store::row_text(call.user, "role") != "owner")
        return error_reply(403, "사장님 계정만 사용할 수 있는 기능입니다.");
    return std::nullopt;
}

std::optional<Reply> require_worker(Call& call)
{
    if (auto refusal = require_auth(call))
        return refusal;
    if (store::row_text(call.user, "role") != "worker" || store::row_text(call.user, "worker_id").empty())
        return error_reply(403, "근무자 계정으로 로그인하세요.");
    return std::nullopt;
}

}
