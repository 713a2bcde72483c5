// The three gates; see gates.h.
#include "access/gates.h"

#include "access/accounts.h"
#include "access/sessions.h"

namespace tolva {

namespace {

const char* LOGIN_NEEDED = "로그인이 필요합니다.";
const char* OWNER_ONLY = "사장님 계정만 사용할 수 있는 기능입니다.";
const char* WORKER_ONLY = "근무자 계정으로 로그인하세요.";

}

// An owner row gives false whatever its password_changed holds, so the first-password refusal
// concerns worker accounts alone.
bool on_first_password(const Json& user)
{
    return store::row_text(user, "role") == ROLE_WORKER && store::row_int(user, "password_changed") == 0;
}

std::optional<Reply> require_auth(Call& call, bool allow_first_password)
{
    // Besides looking up the token, this can move call.db to the write lock: auth_user stamps the
    // session's use when the last stamp is over an hour old.
    Json user = auth_user(call.request, call.db);
    if (user.is_null())
        return error_reply(401, LOGIN_NEEDED);
    if (!allow_first_password && on_first_password(user))
        return error_reply(403, FIRST_PASSWORD_MESSAGE);
    call.user = user;
    return std::nullopt;
}

std::optional<Reply> require_owner(Call& call)
{
    // A worker is told the route is the owner's, whatever the state of its password.
    if (auto refusal = require_auth(call, true))
        return refusal;
    // require_auth has already filled call.user, so it holds the worker's row even when this
    // refuses.
    if (store::row_text(call.user, "role") != ROLE_OWNER)
        return error_reply(403, OWNER_ONLY);
    return std::nullopt;
}

std::optional<Reply> require_worker(Call& call)
{
    // Called without the exception, so a worker still on the first password is told to change it
    // before the role is looked at.
    if (auto refusal = require_auth(call))
        return refusal;
    // The role alone is not enough: an account with no worker_id is refused too, so code behind
    // this gate can rely on having one.
    if (store::row_text(call.user, "role") != ROLE_WORKER || store::row_text(call.user, "worker_id").empty())
        return error_reply(403, WORKER_ONLY);
    return std::nullopt;
}

std::optional<Reply> refuse_auth_by_session(const Request& request, bool allow_first_password)
{
    // Opens and closes a read scope of its own and does not stamp the session's use; that is left
    // to auth_user.
    auto session = find_session(bearer_token(request));
    if (!session)
        return error_reply(401, LOGIN_NEEDED);
    if (!allow_first_password && session->first_password)
        return error_reply(403, FIRST_PASSWORD_MESSAGE);
    return std::nullopt;
}

std::optional<Reply> refuse_owner_by_session(const Request& request)
{
    auto session = find_session(bearer_token(request));
    if (!session)
        return error_reply(401, LOGIN_NEEDED);
    if (session->role != ROLE_OWNER)
        return error_reply(403, OWNER_ONLY);
    return std::nullopt;
}

std::optional<Reply> refuse_worker_by_session(const Request& request)
{
    auto session = find_session(bearer_token(request));
    if (!session)
        return error_reply(401, LOGIN_NEEDED);
    // Tested before the role, as in require_worker, so both gates answer the same request with the
    // same message. An owner's session never has this flag and falls through to the role test.
    if (session->first_password)
        return error_reply(403, FIRST_PASSWORD_MESSAGE);
    if (session->role != ROLE_WORKER || session->worker_id.empty())
        return error_reply(403, WORKER_ONLY);
    return std::nullopt;
}

}
