// The session map; see sessions.h.
#include "access/sessions.h"

#include "common/crypto.h"
#include "common/text.h"
#include "store/memory_states.h"

#include <mutex>
#include <unordered_map>

namespace tolva {

namespace {

std::mutex g_sessions_lock;
std::unordered_map<std::string, Session>& SESSIONS()
{
    static std::unordered_map<std::string, Session> sessions;
    return sessions;
}

}

std::string create_session(const Json& account)
{
    std::string token = random_token(32);
    Session session { store::row_text(account, "id"), store::row_text(account, "role"),
        store::row_text(account, "worker_id") };
    std::lock_guard lock(g_sessions_lock);
    SESSIONS()[token] = std::move(session);
    return token;
}

std::string session_user_id(const std::string& token)
{
    std::lock_guard lock(g_sessions_lock);
    auto it = SESSIONS().find(token);
    return it == SESSIONS().end() ? "" : it->second.user_id;
}

std::optional<Session> find_session(const std::string& token)
{
    std::lock_guard lock(g_sessions_lock);
    auto it = SESSIONS().find(token);
    if (it == SESSIONS().end())
        return std::nullopt;
    return it->second;
}

void remove_sessions_of_user(const std::string& user_id)
{
    std::lock_guard lock(g_sessions_lock);
    std::erase_if(SESSIONS(), [&](auto& entry) { return entry.second.user_id == user_id; });
}

std::string bearer_token(const Request& request)
{
    std::string header = request.header("authorization");
    if (!starts_with(header, "Bearer "))
        return "";
    return trim(header.substr(7));
}

void clear_sessions()
{
    std::lock_guard lock(g_sessions_lock);
    SESSIONS().clear();
}

namespace {

// After a restore every user logs in again: the tokens name accounts of the replaced data.
const bool g_cleared_by_restore = (store::register_restore_clear(clear_sessions), true);

}

Json auth_user(const Request& request, store::Database& db)
{
    std::string token = bearer_token(request);
    if (token.empty())
        return nullptr;
    std::string user_id = session_user_id(token);
    if (user_id.empty())
        return nullptr;
    return db.query_one("SELECT * FROM users WHERE id = ?", { user_id });
}

}
