// Bearer sessions kept as token hashes; see sessions.h.
#include "access/sessions.h"

#include "access/accounts.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/log.h"
#include "common/text.h"
#include "store/memory_states.h"
#include "store/schema.h"

#include <chrono>

namespace tolva {

namespace {

std::string idle_limit_moment()
{
    return clock::kst_iso(clock::current() - std::chrono::hours(24 * SESSION_IDLE_DAYS));
}

bool stale(const std::string& last_used_at, std::chrono::seconds age)
{
    auto moment = clock::parse_moment(last_used_at);
    return !moment || clock::current() - *moment > age;
}

}

std::string create_session(store::Database& db, const Json& account)
{
    std::string token = random_token(32);
    std::string at = clock::now_kst_iso();
    // Sessions nobody came back to would otherwise stay in the table for good.
    db.exec("DELETE FROM sessions WHERE last_used_at < ?", { idle_limit_moment() });
    db.exec("INSERT INTO sessions (token_hash, user_id, created_at, last_used_at) VALUES (?, ?, ?, ?)",
        { sha256_hex(token), store::row_text(account, "id"), at, at });
    return token;
}

std::optional<Session> find_session(store::Database& db, const std::string& token)
{
    if (token.empty())
        return std::nullopt;
    Json row = db.query_one("SELECT s.token_hash, s.user_id, s.last_used_at, u.role, u.worker_id, u.password_changed "
                            "FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token_hash = ?",
        { sha256_hex(token) });
    if (row.is_null())
        return std::nullopt;
    std::string last_used_at = store::row_text(row, "last_used_at");
    // Every moment of this table is written in Korean time with its offset, so the text order
    // is the time order; a row that is no moment at all counts as run out.
    if (stale(last_used_at, std::chrono::hours(24 * SESSION_IDLE_DAYS)))
        return std::nullopt;
    Session session;
    session.token_hash = store::row_text(row, "token_hash");
    session.user_id = store::row_text(row, "user_id");
    session.role = store::row_text(row, "role");
    session.worker_id = store::row_text(row, "worker_id");
    session.first_password = session.role == ROLE_WORKER && store::row_int(row, "password_changed") == 0;
    session.last_used_at = last_used_at;
    return session;
}

std::optional<Session> find_session(const std::string& token)
{
    if (token.empty())
        return std::nullopt;
    store::Database db(store::Access::Read);
    auto session = find_session(db, token);
    db.commit();
    return session;
}

bool end_session(store::Database& db, const std::string& token)
{
    return !token.empty() && db.exec("DELETE FROM sessions WHERE token_hash = ?", { sha256_hex(token) }) > 0;
}

void end_sessions_of_user(store::Database& db, const std::string& user_id, const std::string& keep_token)
{
    if (keep_token.empty())
        db.exec("DELETE FROM sessions WHERE user_id = ?", { user_id });
    else
        db.exec("DELETE FROM sessions WHERE user_id = ? AND token_hash <> ?", { user_id, sha256_hex(keep_token) });
}

void end_sessions_of_worker(store::Database& db, const std::string& worker_id)
{
    if (worker_id.empty())
        return;
    db.exec("DELETE FROM sessions WHERE user_id IN (SELECT id FROM users WHERE worker_id = ?)", { worker_id });
}

void end_all_sessions(store::Database& db) { db.exec("DELETE FROM sessions"); }

std::string bearer_token(const Request& request)
{
    std::string header = request.header("authorization");
    if (!starts_with(header, "Bearer "))
        return "";
    return trim(header.substr(7));
}

namespace {

// After a restore every user logs in again: the sessions the restored file brings (a backup
// holds the table too) are logins of another moment. (A demo reset carries the visitors'
// sessions over itself.)
void end_sessions_of_restored_data()
{
    store::Database db(store::Access::Write);
    store::create_schema(db);
    end_all_sessions(db);
    db.commit();
}

const bool g_cleared_by_restore = (store::register_restore_clear(end_sessions_of_restored_data), true);

}

Json auth_user(const Request& request, store::Database& db)
{
    auto session = find_session(db, bearer_token(request));
    if (!session)
        return nullptr;
    if (stale(session->last_used_at, std::chrono::seconds(SESSION_TOUCH_SECONDS))) {
        db.upgrade_to_write();
        db.exec("UPDATE sessions SET last_used_at = ? WHERE token_hash = ?", { clock::now_kst_iso(), session->token_hash });
    }
    return db.query_one("SELECT * FROM users WHERE id = ?", { session->user_id });
}

}
