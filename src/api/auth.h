// The account endpoints: login, login status and the password change of the logged-in account
// (the owner's, or a worker's own). Failed password checks go through the login throttle.
#pragma once

#include "store/call.h"

namespace tolva {

Reply api_auth_login(Call& call);           // POST /api/auth/login
Reply api_auth_status(Call& call);          // GET /api/auth/status
Reply api_auth_change_password(Call& call); // POST /api/auth/change-password (logged in)

}
