// The three gates; see gates.h.
#include "access/gates.h"

#include "access/sessions.h"

namespace tolva {

namespace {

const char* LOGIN_NEEDED = "로그인이 필요합니다.";
const char* OWNER_ONLY = "사장님 계정만 사용할 수 있는 기능입니다.";
const char* WORKER_ONLY = "근무자 계정으로 로그인하세요.";

}

std::optional<Reply> require_auth(Call& call)
{
    Json user = auth_user(call.request, call.db);
    if (user.is_null())
        return error_reply(401, LOGIN_NEEDED);
    call.user = user;
    return std::nullopt;
}

std::optional<Reply> require_owner(Call& call)
{
    if (auto refusal = require_auth(call))
        return refusal;
    if (store::row_text(call.user, "role") != "owner")
        return error_reply(403, OWNER_ONLY);
    return std::nullopt;
}

std::optional<Reply> require_worker(Call& call)
{
    if (auto refusal = require_auth(call))
        return refusal;
    if (store::row_text(call.user, "role") != "worker" || store::row_text(call.user, "worker_id").empty())
        return error_reply(403, WORKER_ONLY);
    return std::nullopt;
}

std::optional<Reply> refuse_auth_by_session(const Request& request)
{
    std::string token = bearer_token(request);
    if (token.empty() || !find_session(token))
        return error_reply(401, LOGIN_NEEDED);
    return std::nullopt;
}

std::optional<Reply> refuse_owner_by_session(const Request& request)
{
    std::string token = bearer_token(request);
    auto session = token.empty() ? std::nullopt : find_session(token);
    if (!session)
        return error_reply(401, LOGIN_NEEDED);
    if (session->role != "owner")
        return error_reply(403, OWNER_ONLY);
    return std::nullopt;
}

std::optional<Reply> refuse_worker_by_session(const Request& request)
{
    std::string token = bearer_token(request);
    auto session = token.empty() ? std::nullopt : find_session(token);
    if (!session)
        return error_reply(401, LOGIN_NEEDED);
    if (session->role != "worker" || session->worker_id.empty())
        return error_reply(403, WORKER_ONLY);
    return std::nullopt;
}

}
