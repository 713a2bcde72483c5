// One-use temporary logins of a worker on a borrowed phone (TEMP_ATTENDANCE_SESSIONS): held in
// this process's memory only, each bound to the counter code it was issued under and good for
// 300 seconds or one record, whichever comes first. A restart or a database restore forgets them.
#pragma once

#include "common/clock.h"

#include <optional>
#include <string>

namespace tolva::attendance {

inline constexpr int TEMPORARY_LOGIN_SECONDS = 300;

struct TemporaryLogin {
    std::string worker_id;
    std::string store_id;
    std::string qr_session_id;
    clock::TimePoint expires_at;
};

// Enters a new login and gives its 43-character token.
std::string issue_temporary_login(const std::string& worker_id, const std::string& store_id,
    const std::string& qr_session_id);

// The worker of the token when it was issued under this very code of this store and has not
// run out. An expired entry is removed; one of another code or store stays for its own code.
std::optional<std::string> temporary_login_worker(const std::string& token, const std::string& store_id,
    const std::string& qr_session_id);

// Removes the token; false when it was no longer there (used or cleared meanwhile).
bool take_temporary_login(const std::string& token);

// A phone registration with a first password takes two steps: the server asks for the new
// password, the phone sends it. The first step proved presence with a valid code and the right
// password; the account may then finish on that same code within TEMPORARY_LOGIN_SECONDS,
// though the code's own 15 seconds have passed (nobody types two new passwords in 15 s).
void allow_registration_finish(const std::string& user_id, const std::string& qr_session_id);
bool registration_finish_allowed(const std::string& user_id, const std::string& qr_session_id);

// Forgets every temporary login (a restore or a demo reset replaced the data they point to).
void clear_temporary_logins();

}
