// The temporary login map; see temporary_logins.h. Every access takes the map's own lock, held
// only for the map operation itself.
#include "attendance/temporary_logins.h"

#include "common/crypto.h"
#include "store/memory_states.h"

#include <map>
#include <mutex>

namespace tolva::attendance {

namespace {

// Keeps two in-memory maps with deadlines: temporary logins by token, and permissions to finish a
// registration by user and code. A login is issued, looked up with temporary_login_worker, which
// leaves a valid one in place, and used up by take_temporary_login. Each map has its own mutex,
// and expired entries are swept when a new one is added.
struct TemporaryLogins {
    std::mutex lock;
    std::map<std::string, TemporaryLogin> entries;
};

TemporaryLogins& TEMP_ATTENDANCE_SESSIONS()
{
    // Built on first call, so it is ready even if another static initializer reaches it early.
    static TemporaryLogins map;
    return map;
}

}

std::string issue_temporary_login(const std::string& worker_id, const std::string& store_id,
    const std::string& qr_session_id)
{
    std::string token = random_token(32);
    TemporaryLogin entry { worker_id, store_id, qr_session_id,
        clock::current() + std::chrono::seconds(TEMPORARY_LOGIN_SECONDS) };
    auto now = clock::current();
    auto& map = TEMP_ATTENDANCE_SESSIONS();
    std::lock_guard guard(map.lock);
    // Logins nobody came back for would otherwise stay until the process ends.
    std::erase_if(map.entries, [&](const auto& item) { return now > item.second.expires_at; });
    map.entries[token] = entry;
    return token;
}

std::optional<std::string> temporary_login_worker(const std::string& token, const std::string& store_id,
    const std::string& qr_session_id)
{
    auto now = clock::current();
    auto& map = TEMP_ATTENDANCE_SESSIONS();
    std::lock_guard guard(map.lock);
    auto it = map.entries.find(token);
    if (it == map.entries.end())
        return std::nullopt;
    // The deadline itself still counts as valid; the sweep in issue_temporary_login uses the same
    // comparison.
    if (now > it->second.expires_at) {
        map.entries.erase(it);
        return std::nullopt;
    }
    if (it->second.store_id != store_id || it->second.qr_session_id != qr_session_id)
        return std::nullopt;
    return it->second.worker_id;
}

bool take_temporary_login(const std::string& token)
{
    auto& map = TEMP_ATTENDANCE_SESSIONS();
    std::lock_guard guard(map.lock);
    // Erasing under the lock decides a race: when two requests bring the same token, only one gets
    // true.
    return map.entries.erase(token) > 0;
}

namespace {

struct RegistrationFinishes {
    std::mutex lock;
    std::map<std::string, clock::TimePoint> until; // user id + "/" + code id
};

RegistrationFinishes& REGISTRATION_FINISHES()
{
    static RegistrationFinishes map;
    return map;
}

}

void allow_registration_finish(const std::string& user_id, const std::string& qr_session_id)
{
    auto now = clock::current();
    auto& map = REGISTRATION_FINISHES();
    std::lock_guard guard(map.lock);
    std::erase_if(map.until, [&](const auto& item) { return now > item.second; });
    // A repeated call for the same user and code overwrites the deadline, so the 300 seconds start
    // again.
    map.until[user_id + "/" + qr_session_id] = now + std::chrono::seconds(TEMPORARY_LOGIN_SECONDS);
}

bool registration_finish_allowed(const std::string& user_id, const std::string& qr_session_id)
{
    auto& map = REGISTRATION_FINISHES();
    std::lock_guard guard(map.lock);
    auto it = map.until.find(user_id + "/" + qr_session_id);
    // Reading doesn't use up the permission, so a failed attempt can be repeated until the
    // deadline. An expired entry is refused here but removed only by a later sweep or clear.
    return it != map.until.end() && clock::current() <= it->second;
}

void clear_temporary_logins()
{
    {
        // The inner block releases this lock before the second is taken; the two are never held
        // together, so no lock order has to be kept.
        auto& map = TEMP_ATTENDANCE_SESSIONS();
        std::lock_guard guard(map.lock);
        map.entries.clear();
    }
    auto& finishes = REGISTRATION_FINISHES();
    std::lock_guard guard(finishes.lock);
    finishes.until.clear();
}

// A restore or a demo reset replaces the records these logins point at.
const bool g_cleared_with_the_data = (store::register_restore_clear(clear_temporary_logins, true), true);

}
