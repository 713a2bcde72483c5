// The account endpoints: login, login status and the owner's password change.
#pragma once

#include "store/call.h"

namespace tolva {

Reply api_auth_login(Call& call);           // POST /api/auth/login
Reply api_auth_status(Call& call);          // GET /api/auth/status
Reply api_auth_change_password(Call& call); // POST /api/auth/change-password (owner)

}
