// The account endpoints: login, login status and the password change of the logged-in account
// (the owner's, or a worker's own), logout. Failed password checks go through the login throttle.
#pragma once

#include "store/call.h"

#include <optional>
#include <string>

namespace tolva {

// The account a login names, with its password checked as every login checks it: after the
// request's write lock is given back, held back after repeated failures (then `refusal` is the
// 429 to answer), an unknown account costing the time of a known one, a worker's account made
// at its first login only with the right password. A wrong password is a ValidationError with
// `wrong_login`. The request's transaction is committed on the way.
struct LoginCheck {
    Json account;
    std::optional<Reply> refusal;
};
LoginCheck check_login(Call& call, const std::string& username, const std::string& password,
    const char* wrong_login = "계정명 또는 비밀번호가 맞지 않습니다.");

// Refuses (ValidationError) a new password that may not be chosen: under four characters, not
// equal to its confirmation, the initial owner password for the owner, or the worker's own
// first password.
void check_new_password(const std::string& fresh, const std::string& confirm, bool is_worker,
    const std::string& worker_initial);

Reply api_auth_login(Call& call);           // POST /api/auth/login
Reply api_auth_logout(Call& call);          // POST /api/auth/logout: ends the bearer token's session
Reply api_auth_status(Call& call);          // GET /api/auth/status
Reply api_auth_change_password(Call& call); // POST /api/auth/change-password (logged in)

}
